// Where the binding looks for a library given by its plain file name on Linux. The dynamic
// loader's own search follows LD_LIBRARY_PATH into relative folders (an empty entry, "." or
// "lib"), which are relative to whatever folder the program was started from: a library
// planted there would run inside the tool. So the binding searches these absolute folders
// itself and loads the library by its full path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// In order: the program's own folder, each absolute folder of LD_LIBRARY_PATH, then the
// system's library folders; each folder once, without a trailing '/'.
std::vector<std::string> LibraryFolders(std::string_view programFolder,
                                        std::string_view libraryPath,
                                        const std::vector<std::string>& systemFolders);

// The entries of LD_LIBRARY_PATH that are not absolute, so never searched ("" for an empty
// one), each once.
std::vector<std::string> RelativeFolders(std::string_view libraryPath);

// The absolute folders named in a configuration file of the dynamic loader (/etc/ld.so.conf),
// following its "include" lines.
std::vector<std::string> LoaderConfigFolders(const std::string& configFile);

// The folders of /etc/ld.so.conf, then the folder of the C library this process runs with,
// /lib and /usr/lib.
std::vector<std::string> SystemLibraryFolders();

// Whether a program in this folder was installed by the system (/usr/bin, /usr/local/bin, /bin
// and their sbin): it wants its libraries in a system library folder, not beside it.
bool IsSystemProgramFolder(std::string_view folder);

// The folder of the running program, or "" if it cannot be told.
std::string ProgramFolder();

}  // namespace vorn
