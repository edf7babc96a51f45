#include "console_output.h"

#include <windows.h>

#include <cstdlib>

#include "utf.h"

namespace vorn::win32 {

// The C runtime has split the command line already; the shell's splitter would cost a library
// at every start.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    for (int i = 1; __wargv && i < __argc; ++i) arguments.push_back(ToUtf8(__wargv[i]));
    return arguments;
}

void WriteToConsole(const std::string& text) {
    if (text.empty()) return;
    HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    // A windowed program started from a console has no standard handles of its own.
    if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    }
    if (!out || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = FromUtf8(text);
        WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

}  // namespace vorn::win32
