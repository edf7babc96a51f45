#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dynamic_library.h"
#include "utf.h"

namespace vorn {
namespace {

// The system's words for the error. They may hold "%1" for the file's name (as "Bad EXE format
// for %1."), which the system leaves for its caller to fill in.
std::string ErrorText(DWORD code, const std::wstring& fileName) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    for (std::size_t at = text.find(L"%1"); at != std::wstring::npos;
         at = text.find(L"%1", at + fileName.size())) {
        text.replace(at, 2, fileName);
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

std::vector<std::wstring> PathFolders() {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::vector<std::wstring> folders;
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
        folders.push_back(folder);
    }
    return folders;
}

// The folder of a module or of the system, with a trailing backslash; empty if not known.
std::wstring FolderOf(std::wstring path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ProgramFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return FolderOf(path);
}

std::wstring SystemFolder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size())));
    return path.empty() ? path : path + L'\\';
}

// The program's folder and the system folders, never the current folder: a stray library
// there must not be planted into the tool.
HMODULE LoadFromSafeFolders(const std::wstring& fileName, DWORD& error) {
    HMODULE module = LoadLibraryExW(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    error = module ? 0 : GetLastError();
    if (module) return module;
    for (const std::wstring& folder : PathFolders()) {
        module =
            LoadLibraryExW((folder + fileName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module) return module;
    }
    return nullptr;
}

// When nothing loaded: whether the first file of that name, in the order searched, is of the
// other kind than this program (a 32-bit MF1.dll beside the 64-bit VORN, say). The error
// code alone does not tell: 193 is any file that is not a library of this program's kind.
void Classify(const std::wstring& fileName, DWORD error, LoadFailure& failure) {
    failure.problem = error == ERROR_MOD_NOT_FOUND ? LoadProblem::NotFound : LoadProblem::Other;
    std::vector<std::wstring> files{fileName};  // a path: the file itself
    if (fileName.find_first_of(L"\\/") == std::wstring::npos) {
        files.clear();
        std::vector<std::wstring> folders = PathFolders();
        folders.insert(folders.begin(), {ProgramFolder(), SystemFolder()});
        for (const std::wstring& folder : folders) {
            if (!folder.empty()) files.push_back(folder + fileName);  // never the current one
        }
    }
    for (const std::wstring& name : files) {
        const std::filesystem::path file(name);
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(file, ignored)) continue;
        const int bits = LibraryFileBits(file);
        if (bits != 0 && bits != failure.programBits) {
            failure.problem = LoadProblem::WrongArchitecture;
        }
        return;
    }
}

}  // namespace

DynamicLibrary::~DynamicLibrary() = default;  // stays bound for the life of the process

bool DynamicLibrary::Load(LoadFailure& failure) {
    if (handle_) return true;
    failure = LoadFailure{};
    DWORD error = 0;
    const std::wstring fileName = FromUtf8(fileName_);
    handle_ = reinterpret_cast<void*>(LoadFromSafeFolders(fileName, error));
    if (!handle_) {
        failure.reason = ErrorText(error, fileName);
        Classify(fileName, error, failure);
    }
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
    if (!address) reason = ErrorText(GetLastError(), FromUtf8(name));
    return reinterpret_cast<void*>(address);
}

}  // namespace vorn
