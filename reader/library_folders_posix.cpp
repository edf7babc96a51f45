/*
 * Builds the absolute folders searched for a library named only by its file name. LibraryFolders
 * merges the program folder, the LD_LIBRARY_PATH entries and the system folders through AddFolder,
 * which drops relative or empty entries and repeats and keeps first-seen order.
 * SystemLibraryFolders reads /etc/ld.so.conf and the files its include lines match, then adds the
 * folder of the loaded C library, /lib and /usr/lib. RelativeFolders reports the entries left out,
 * and ProgramFolder reads /proc/self/exe.
 */
#include "library_folders_posix.h"

#include <glob.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace vorn {
namespace {

// Keeps a lone "/": "///" gives "/", and "/usr/lib/" gives "/usr/lib".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

void AddFolder(std::vector<std::string>& folders, std::string_view folder) {
    // Repeats are compared after trimming, so "/opt/x/" and "/opt/x" are kept once.
    if (folder.empty() || folder.front() != '/') return;
    std::string clean = WithoutTrailingSlashes(std::string(folder));
    if (std::find(folders.begin(), folders.end(), clean) == folders.end()) {
        folders.push_back(std::move(clean));
    }
}

// Empty entries are kept. "a::b" gives "a", "" and "b", and "" gives a single empty entry.
std::vector<std::string_view> Entries(std::string_view libraryPath) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = libraryPath.find(':', start);
        entries.push_back(libraryPath.substr(start, end - start));
        if (end == std::string_view::npos) return entries;
        start = end + 1;
    }
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void ReadLoaderConfig(const std::string& file, int depth, std::vector<std::string>& folders) {
    // Reads at most nine files deep (depth 0 to 8), so includes that name each other stop.
    if (depth > 8) return;  // include lines that include each other
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) {
        // Everything from '#' onward is dropped. Without a '#', find gives npos and the whole line
        // is kept.
        std::string_view line = Trimmed(std::string_view(text).substr(0, text.find('#')));
        if (line.substr(0, 8) == "include " || line.substr(0, 8) == "include\t") {
            std::string pattern(Trimmed(line.substr(8)));
            if (pattern.empty()) continue;
            // A relative pattern is joined to the folder of the including file. A file name
            // without any '/' has no folder, so its include is skipped.
            if (pattern.front() != '/') {  // relative to the folder of the file that names it
                const std::size_t slash = file.rfind('/');
                if (slash == std::string::npos) continue;
                pattern = file.substr(0, slash + 1) + pattern;
            }
            glob_t found{};
            if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
                for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                    ReadLoaderConfig(found.gl_pathv[i], depth + 1, folders);
                }
            }
            globfree(&found);
        } else if (line.substr(0, 6) != "hwcap ") {
            AddFolder(folders, line);
        }
    }
}

// "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/", and a name without '/' gives "".
std::string FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// Returning 1 makes dl_iterate_phdr stop at the first match. "/lib/x86_64-linux-gnu/libc.so.6"
// sets the folder to "/lib/x86_64-linux-gnu". The empty-name test comes first, so substr never
// sees npos.
int FindCLibrary(dl_phdr_info* info, std::size_t, void* folder) {
    const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    const std::size_t slash = name.rfind('/');
    if (name.empty() || name.front() != '/' || name.substr(slash + 1, 7) != "libc.so") return 0;
    *static_cast<std::string*>(folder) = FolderOf(name);
    return 1;
}

}  // namespace

std::vector<std::string> LibraryFolders(std::string_view programFolder,
                                        std::string_view libraryPath,
                                        const std::vector<std::string>& systemFolders) {
    std::vector<std::string> folders;
    AddFolder(folders, programFolder);
    for (std::string_view entry : Entries(libraryPath)) AddFolder(folders, entry);
    for (const std::string& folder : systemFolders) AddFolder(folders, folder);
    return folders;
}

// "lib::/opt:lib" gives "lib" and "": "/opt" is absolute and the second "lib" is a repeat.
std::vector<std::string> RelativeFolders(std::string_view libraryPath) {
    std::vector<std::string> relative;
    for (std::string_view entry : Entries(libraryPath)) {
        if ((entry.empty() || entry.front() != '/') &&
            std::find(relative.begin(), relative.end(), entry) == relative.end()) {
            relative.emplace_back(entry);
        }
    }
    return relative;
}

std::vector<std::string> LoaderConfigFolders(const std::string& configFile) {
    std::vector<std::string> folders;
    ReadLoaderConfig(configFile, 0, folders);
    return folders;
}

std::vector<std::string> SystemLibraryFolders() {
    std::vector<std::string> folders = LoaderConfigFolders("/etc/ld.so.conf");
    std::string cLibraryFolder;
    // When no libc.so is loaded, cLibraryFolder stays empty and AddFolder drops it.
    dl_iterate_phdr(FindCLibrary, &cLibraryFolder);
    for (std::string folder : {cLibraryFolder, std::string("/lib"), std::string("/usr/lib")}) {
        AddFolder(folders, folder);
    }
    return folders;
}

bool IsSystemProgramFolder(std::string_view folder) {
    // The match is exact text after trimming, so "/usr/bin/" matches but symlinked folders do not.
    const std::string clean = WithoutTrailingSlashes(std::string(folder));
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin",
                               "/sbin", "/usr/games", "/usr/local/games"}) {
        if (clean == system) return true;
    }
    return false;
}

std::string ProgramFolder() {
    std::string path(4096, '\0');
    // readlink writes no terminating zero. A result filling the whole buffer may be cut short, so
    // it is treated as unknown.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(length));
    return FolderOf(path);
}

}  // namespace vorn
