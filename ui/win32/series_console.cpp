/*
 * Serves the series job's console on Windows. It writes lines through WriteTo, asks yes/no
 * questions on the console itself, and stops the job on Ctrl+C or Ctrl+Break. StopOnInterrupt
 * publishes the SeriesControl in the atomic `interrupted`, which the handler reads from the thread
 * Windows runs it on. The destructor removes the handler and clears the pointer. StoredSite reads
 * the Site value from the registry and trims its blanks, without the site-name check that LoadSite
 * makes.
 */
#include "series_console.h"

#include <windows.h>

#include <atomic>
#include <cwctype>

#include "console_output.h"
#include "options_menu.h"
#include "utf.h"

namespace vorn::win32 {
namespace {

// This is atomic because the console handler runs on a thread of its own.
std::atomic<SeriesControl*> interrupted{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // Other console events go on to the next handler, which by default ends the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SeriesControl* control = interrupted.load();
    // With no job registered, Ctrl+C passes on as well and ends the program.
    if (!control) return FALSE;
    // The job stops between reader calls; the program then prints its summary and exits.
    control->Stop();
    return TRUE;
}

}  // namespace

Win32SeriesConsole::~Win32SeriesConsole() {
    // The handler is removed only if installing it succeeded.
    if (handling_) SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    interrupted = nullptr;
}

void Win32SeriesConsole::Out(const std::string& utf8Line) { WriteTo(Stream::Out, utf8Line + "\n"); }

void Win32SeriesConsole::Err(const std::string& utf8Text) { WriteTo(Stream::Err, utf8Text); }

std::optional<bool> Win32SeriesConsole::Ask(const std::string& question) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Input from a file or a pipe is not a console, so nothing is asked and no answer is given.
    const bool redirected = in && in != INVALID_HANDLE_VALUE && GetFileType(in) != FILE_TYPE_CHAR;
    if (redirected || !HasConsole()) return std::nullopt;
    // CONIN$ opens the console's own input, whatever standard input is.
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!GetConsoleMode(console, &mode)) {
        CloseHandle(console);
        return std::nullopt;
    }
    WriteTo(Stream::Out, question + " [y/N] ");
    wchar_t line[64] = {};
    DWORD read = 0;
    // Reading at most 63 characters keeps the array's last element zero.
    const bool got = ReadConsoleW(console, line, 63, &read, nullptr) != 0;
    CloseHandle(console);
    // A failed or empty read counts as No, the default that [y/N] shows.
    if (!got || read == 0) return false;
    return line[0] == L'y' || line[0] == L'Y' || line[0] == L'\u662F';  // 是
}

void Win32SeriesConsole::StopOnInterrupt(SeriesControl& control) {
    HasConsole();  // attached, so that the console's Ctrl+C reaches this program
    interrupted = &control;
    // A program started with Ctrl+C turned off (a new process group) takes it again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    handling_ = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

std::string StoredSite() {
    DWORD size = 0;
    // A value shorter than one wchar_t is treated as no site.
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"Site", RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return "";
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"Site", RRF_RT_REG_SZ, nullptr, value.data(),
                     &size) != ERROR_SUCCESS) {
        return "";  // changed meanwhile, or no longer text
    }
    // The value is cut at its first null, so anything after an embedded null is dropped.
    value.resize(wcsnlen(value.c_str(), value.size()));
    // White space is trimmed from both ends, so "  Lab 2 " becomes "Lab 2".
    const auto blank = [](wchar_t c) { return std::iswspace(c) != 0; };
    while (!value.empty() && blank(value.back())) value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && blank(value[start])) ++start;
    return ToUtf8(std::wstring_view(value).substr(start));
}

}  // namespace vorn::win32
