#include <windows.h>

#include <string>

#include "dynamic_library.h"
#include "utf.h"

namespace vorn {
namespace {

std::string ErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    std::string result = ToUtf8(text);
    if (!result.empty()) result.push_back(' ');
    result.append("(error ").append(std::to_string(code)).append(")");
    return result;
}

bool IsAbsoluteFolder(const std::wstring& folder) {
    return (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
           (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\');
}

// The program's folder and the system folders, never the current folder: a stray library
// there must not be planted into the tool.
HMODULE LoadFromSafeFolders(const std::wstring& fileName, DWORD& error) {
    HMODULE module = LoadLibraryExW(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    error = module ? 0 : GetLastError();
    if (module) return module;

    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (!IsAbsoluteFolder(folder)) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        module =
            LoadLibraryExW((folder + fileName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module) return module;
    }
    return nullptr;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() = default;  // stays bound for the life of the process

bool DynamicLibrary::Load(std::string& reason) {
    if (handle_) return true;
    DWORD error = 0;
    handle_ = reinterpret_cast<void*>(LoadFromSafeFolders(FromUtf8(fileName_), error));
    if (!handle_) reason = ErrorText(error);
    return handle_ != nullptr;
}

std::string DynamicLibrary::LoadedPath() const {
    if (!handle_) return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(handle_), path.data(),
                                                static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return ToUtf8(path);
        }
        path.resize(path.size() * 2);
    }
}

void* DynamicLibrary::Find(const char* name, std::string& reason) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!address) reason = ErrorText(GetLastError());
    return reinterpret_cast<void*>(address);
}

}  // namespace vorn
