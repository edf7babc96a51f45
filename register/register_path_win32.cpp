/*
 * Answers the register's location questions on Windows. Environment variables are read as wide
 * strings and handed on in UTF-8. The register file comes from VORN_REGISTER or from the user's
 * local application data folder. The computer's name is also given. Environment and Utf8 are the
 * two helpers that the public functions go through.
 */
#include <windows.h>

#include <string>

#include "postgres/connection_string.h"
#include "register_path.h"

namespace vorn {
namespace {

std::wstring Environment(const wchar_t* name) {
    // Asked with no buffer, the call returns the size needed including the terminating zero, so 1
    // or less means the variable is unset or empty.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1) return {};
    std::wstring value(size, L'\0');
    // Given room, the call returns the characters copied without the terminator, so the resize
    // drops the trailing zero.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::string Utf8(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

}  // namespace

std::string RegisterVariable(const char* name) {
    const std::string narrow = name;
    // Widens each byte on its own, which carries an ASCII name over unchanged.
    return Utf8(Environment(std::wstring(narrow.begin(), narrow.end()).c_str()));
}

// From the environment, which Windows sets for every user: no shell library at start-up.
std::filesystem::path RegisterPath() {
    const std::wstring named = Environment(L"VORN_REGISTER");
    if (!named.empty() && !postgres::LooksLikeConnectionString(Utf8(named)))
        return std::filesystem::absolute(named);
    std::filesystem::path local = Environment(L"LOCALAPPDATA");
    // A missing or relative LOCALAPPDATA falls back to USERPROFILE plus AppData\Local; when
    // neither is absolute there is no folder, and an empty path is returned.
    if (!local.is_absolute()) {
        const std::filesystem::path profile = Environment(L"USERPROFILE");
        if (!profile.is_absolute()) return {};
        local = profile / L"AppData" / L"Local";
    }
    return local / L"VORN" / L"register.sqlite3";
}

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    // After the call, size holds the length written, without the terminator.
    return Utf8(std::wstring(name, size));
}

}  // namespace vorn
