// The program's name and version as the register, the About box and the export show them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "frm_rw_layout.h"
#include "register.h"

namespace vorn::ui {

// "VORN" or "VORN V2".
std::string_view ProductName(Edition edition);
std::string_view ProgramVersion();
// This program as the register records it beside each write, at the desk named `desk` (empty:
// the computer's name; VORN_DESK wins).
RegisterWriter ThisProgram(Edition edition, const std::string& desk = {});

// A UTF-8 file name as a path, on Windows too (where a plain string would be read as ANSI).
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);

}  // namespace vorn::ui
