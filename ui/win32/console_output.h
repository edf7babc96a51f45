// The command line and the console of a windowed program, for "--export FILE".
#pragma once

#include <string>
#include <vector>

namespace vorn::win32 {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments();

// Writes UTF-8 text to the standard error the program was given (a pipe or a file), or else to
// the console it was started from; nowhere when there is neither.
void WriteToConsole(const std::string& text);

}  // namespace vorn::win32
