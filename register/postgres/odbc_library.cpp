/*
 * Loads Windows' ODBC library from the system folder and resolves its functions by name into an
 * OdbcFunctions table. Any failure throws SqlError naming the library and the Windows error or the
 * missing function. Odbc loads odbc32.dll on its first call and keeps the table for the rest of
 * the program.
 */
#include "odbc_library.h"

#include <string>
#include <type_traits>

#include "sql_session.h"

namespace vorn::postgres {
namespace {

std::string Narrow(const wchar_t* text) {
    // With length -1 the count includes the terminator, so 1 means an empty text and 0 a failure;
    // both give an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

HMODULE LoadFromSystemFolder(const wchar_t* library) {
    // The search is limited to System32, so a same-named DLL in the program's or the current
    // folder is not loaded.
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows before 8, without its KB2533623 update, refuses the LOAD_LIBRARY_SEARCH flags.
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
        std::wstring path(MAX_PATH, L'\0');
        // GetSystemDirectoryW returns the length copied without the terminator, or 0 on failure,
        // which the empty check catches.
        path.resize(GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size())));
        if (path.empty()) return nullptr;
        path += L'\\';
        path += library;
        // The altered search path looks for the library's own imports there too, as the flag.
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

}  // namespace

OdbcFunctions LoadOdbc(const wchar_t* library) {
    const std::string name = Narrow(library);
    HMODULE module = LoadFromSystemFolder(library);
    if (!module) {
        // Read straight away, before building the message can change it.
        const DWORD error = GetLastError();
        throw SqlError(Failure::Other, "Windows' ODBC (" + name +
                                           ") could not be loaded from the system folder "
                                           "(Windows error " +
                                           std::to_string(error) + ")");
    }
    OdbcFunctions functions;
    const auto find = [&](auto& function, const char* functionName) {
        const FARPROC found = GetProcAddress(module, functionName);
        if (!found) {
            // No table will keep the module, so it is freed before throwing; the remaining
            // functions are not looked up.
            FreeLibrary(module);
            throw SqlError(Failure::Other, "Windows' ODBC (" + name +
                                               ") could not be loaded: it has no " + functionName);
        }
        // Through void (*)(), which converts to any function type without a warning.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void (*)()>(found));
    };
// VORN_ODBC_FUNCTIONS applies this macro to each member, so each is looked up under its own name.
#define VORN_ODBC_FIND(function) find(functions.function, #function);
    VORN_ODBC_FUNCTIONS(VORN_ODBC_FIND)
#undef VORN_ODBC_FIND
    return functions;
}

const OdbcFunctions& Odbc() {
    // If loading throws, the static stays uninitialized and the next call tries again.
    static const OdbcFunctions functions = LoadOdbc(L"odbc32.dll");
    return functions;
}

}  // namespace vorn::postgres
