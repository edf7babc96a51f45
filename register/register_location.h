// Which register this program writes: the file on this computer (the default), or a PostgreSQL
// server that several desks share.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "register.h"

namespace vorn {

struct RegisterLocation {
    std::filesystem::path file;  // used when `server` is empty; empty: no folder was found
    std::string server;          // a PostgreSQL connection string or URI
};

// VORN_REGISTER wins when set: a connection string names a server, anything else a file.
// Otherwise the server chosen in the window's "Register..." (`chosenServer`, empty for none),
// else the file in the user's data folder.
RegisterLocation ChooseRegister(const std::string& chosenServer);

// What every register takes from the program that opens it.
struct RegisterHooks {
    // Called inside the attempt's transaction, just before its commit (the crash tests).
    std::function<void()> beforeAttemptCommit;
    // Asked, on the calling thread, for a server's password that no password file gives.
    std::function<std::optional<std::string>(const std::string& where)> askPassword;
};

std::unique_ptr<Register> OpenRegister(const RegisterLocation& location, RegisterWriter writer,
                                       RegisterHooks hooks = {});

// The desk's name for the records: VORN_DESK, else `chosen` (set in the window), else the
// computer's name.
std::string DeskName(const std::string& chosen);

}  // namespace vorn
