// The command line and the console of a windowed program: --help, --version, --export FILE and
// the series job answer on the console VORN.exe was started from.
#pragma once

#include <string>
#include <vector>

namespace vorn::win32 {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments();

enum class Stream { Out, Err };

// Writes UTF-8 text to the standard output or error the program was given (a pipe or a file), or
// else to the console it was started from; nowhere when there is neither. Lines end in CR LF in
// a pipe or a file.
void WriteTo(Stream stream, const std::string& text);

// The console this program was started from, attached once: false when there is none (started
// from Explorer, or with every standard handle redirected and no console behind them).
bool HasConsole();

}  // namespace vorn::win32
