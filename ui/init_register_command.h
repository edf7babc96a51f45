// "--init-register URI": makes the register on a PostgreSQL server, as the database's owner, for
// the database administrator. Both programs take it, without a window.
#pragma once

#include <string>
#include <vector>

#include "frm_rw_layout.h"
#include "series_command.h"

namespace vorn::ui {

inline constexpr const char* kInitRegisterOption = "--init-register";

// Whether the arguments (UTF-8, the program's name excluded) ask for it.
bool AsksForInitRegister(const std::vector<std::string>& arguments);

// The exit status: 0 when the register is there (made now, or already), 1 when it could not be
// made, 2 for bad arguments.
int RunInitRegisterCommand(const std::vector<std::string>& arguments, Edition edition,
                           SeriesConsole& console);

}  // namespace vorn::ui
