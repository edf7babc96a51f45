/*
 * Implements the export's file calls with POSIX descriptors. It opens the file create-only and
 * turns it into a stdio stream, compares identity by device and inode, and flushes through stdio
 * and then the kernel.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export_file.h"

namespace vorn {

std::FILE* CreateNewFile(const std::filesystem::path& file, std::string& error) {
    // With O_CREAT, O_EXCL makes the open fail with EEXIST when the name already exists, even as a
    // symbolic link.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        error = std::strerror(errno);
        // No stream owns the descriptor yet, so it is closed here.
        close(fd);
    }
    return stream;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// fflush moves stdio's buffer into the kernel first, and fsync then writes the kernel's copy to
// the device.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

}  // namespace vorn
