/*
 * Implements the export's file calls on Windows through Win32 handles. CreateFileW with CREATE_NEW
 * makes the file, and its handle is wrapped first in a C runtime descriptor and then in a stdio
 * stream. Identity compares the volume serial number and the file index. Durability flushes stdio
 * and then the handle's buffers. LastError turns GetLastError's code into UTF-8 text for the error
 * strings.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "export_file.h"

namespace vorn {
namespace {

// GetLastError is read first, before any other call can overwrite it. The system's wide message
// loses its trailing line break and spaces, is converted to UTF-8 in two passes (size, then fill),
// and gets the numeric code appended in parentheses.
std::string LastError() {
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        bytes, nullptr, nullptr);
    return result + " (error " + std::to_string(code) + ")";
}

// The volume and the file's index: what identifies a file on Windows.
bool FileIdentity(const std::filesystem::path& file, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 only queries attributes. The full share mode lets it open a file that others hold
    // open, and FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
    HANDLE handle =
        CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

}  // namespace

std::FILE* CreateNewFile(const std::filesystem::path& file, std::string& error) {
    // Share mode 0 keeps others from opening the file while this handle is open, and CREATE_NEW
    // fails when the name exists.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastError();
        return nullptr;
    }
    // On success the descriptor owns the handle, so from here only _close releases it. Before this
    // point, the handle must be closed on its own.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        error = "cannot use the file";
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) {
        // _close also closes the handle that the descriptor took over.
        _close(fd);
        error = "cannot use the file";
    }
    return stream;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return FileIdentity(a, first) && FileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool FlushToDisk(std::FILE* file) {
    // _get_osfhandle recovers the handle beneath the stream's descriptor, so FlushFileBuffers
    // flushes the same file that the stream buffered.
    return std::fflush(file) == 0 &&
           FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
}

}  // namespace vorn
