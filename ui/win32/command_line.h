// VORN.exe's command line: --help, --version and --export FILE, in the edition's language, with
// the same options and answers as the Linux programs' (ui/qt/command_line.h). The series job's
// options are handled by ui/series_command.h before this.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frm_rw_layout.h"

namespace vorn::win32 {

struct CommandLineAnswer {
    bool openWindow = false;  // no arguments: the window opens; otherwise the program exits
    int exitCode = 0;
    std::string out;                        // for standard output (UTF-8)
    std::string err;                        // for standard error
    std::optional<std::string> exportFile;  // --export FILE: the register goes to this file
};

// Reads the arguments (UTF-8, the program's name excluded); programName for the usage line.
CommandLineAnswer ParseCommandLine(const std::vector<std::string>& arguments, ui::Edition edition,
                                   const std::string& programName);

// This program's file name, as the usage line shows it: "VORN.exe".
std::string ProgramFileName();

}  // namespace vorn::win32
