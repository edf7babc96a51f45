#include "console_output.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>

#include "utf.h"

namespace vorn::win32 {
namespace {

// The standard handles as the program was given them, taken before AttachConsole could put the
// console's in their place.
struct Handles {
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    HANDLE consoleOut = nullptr;  // the parent's console, when attached
    bool attached = false;
};

bool Valid(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }

Handles& TheHandles() {
    static Handles handles = [] {
        Handles h;
        h.out = GetStdHandle(STD_OUTPUT_HANDLE);
        h.err = GetStdHandle(STD_ERROR_HANDLE);
        // A windowed program started from a console has no standard handles of its own; a
        // console's Ctrl+C reaches it only once it is attached.
        h.attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
        if (h.attached) {
            h.consoleOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
        }
        return h;
    }();
    return handles;
}

std::mutex writing;

}  // namespace

// The C runtime has split the command line already; the shell's splitter would cost a library
// at every start.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    for (int i = 1; __wargv && i < __argc; ++i) arguments.push_back(ToUtf8(__wargv[i]));
    return arguments;
}

bool HasConsole() {
    const Handles& handles = TheHandles();
    return handles.attached || GetConsoleWindow() != nullptr;
}

void WriteTo(Stream stream, const std::string& text) {
    if (text.empty()) return;
    const Handles& handles = TheHandles();
    HANDLE out = stream == Stream::Out ? handles.out : handles.err;
    if (!Valid(out)) out = handles.consoleOut;
    if (!Valid(out)) return;
    std::lock_guard lock(writing);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = FromUtf8(text);
        WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::string lines;
    lines.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
        lines += text[i];
    }
    WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace vorn::win32
