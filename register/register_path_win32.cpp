#include <shlobj.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "register_path.h"

namespace vorn {

std::filesystem::path RegisterPath() {
    const wchar_t* named = _wgetenv(L"VORN_REGISTER");
    if (named && *named) return std::filesystem::absolute(named);
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) {
        path = std::filesystem::path(folder) / L"VORN" / L"register.sqlite3";
    }
    CoTaskMemFree(folder);
    return path;
}

}  // namespace vorn
