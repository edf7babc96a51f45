#include <windows.h>
// shlobj.h needs windows.h first.
#include <shlobj.h>

#include <string>

#include "register_path.h"

namespace vorn {

std::filesystem::path RegisterPath() {
    const DWORD size = GetEnvironmentVariableW(L"VORN_REGISTER", nullptr, 0);
    if (size > 1) {
        std::wstring named(size, L'\0');
        named.resize(GetEnvironmentVariableW(L"VORN_REGISTER", named.data(), size));
        return std::filesystem::absolute(named);
    }
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) {
        path = std::filesystem::path(folder) / L"VORN" / L"register.sqlite3";
    }
    CoTaskMemFree(folder);
    return path;
}

}  // namespace vorn
