// Where the register lives: the file that VORN_REGISTER names, or else register.sqlite3 in the
// user's local data folder (%LOCALAPPDATA%\VORN on Windows, $XDG_DATA_HOME/vorn or
// ~/.local/share/vorn on Linux). Both editions share it.
#pragma once

#include <filesystem>
#include <string>

namespace vorn {

// Empty when VORN_REGISTER is not set and no data folder can be found. A VORN_REGISTER that is
// a server's connection string does not name a file: the default file is given then.
std::filesystem::path RegisterPath();

// An environment variable's value in UTF-8; empty when it is not set.
std::string RegisterVariable(const char* name);

// This computer's name, recorded as the desk of each write (UTF-8; empty if not known).
std::string ComputerName();

}  // namespace vorn
