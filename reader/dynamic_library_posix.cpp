#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dynamic_library.h"
#include "library_folders_posix.h"

namespace vorn {
namespace {

std::string LastError() {
    const char* message = dlerror();
    return message ? message : "unknown error";
}

std::string Joined(const std::vector<std::string>& texts, const char* separator, bool quoted) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += separator;
        joined += quoted ? "\"" + text + "\"" : text;
    }
    return joined;
}

// Where it looked, for the message that says it is missing.
std::string NotFoundReason(const std::string& programFolder, const std::string& libraryPath,
                           const std::vector<std::string>& pathFolders) {
    std::vector<std::string> places;
    if (!programFolder.empty()) places.push_back("the program's folder (" + programFolder + ")");
    if (!pathFolders.empty()) {
        places.push_back("the folders of LD_LIBRARY_PATH (" + Joined(pathFolders, ", ", false) +
                         ")");
    }
    places.push_back("the system's library folders");
    std::string reason = "not found in " + places.front();
    for (std::size_t i = 1; i < places.size(); ++i) {
        reason += (i + 1 == places.size() ? " or " : ", ") + places[i];
    }
    const std::vector<std::string> relative = RelativeFolders(libraryPath);
    if (!libraryPath.empty() && !relative.empty()) {
        reason += "; relative folders of LD_LIBRARY_PATH are never searched (" +
                  Joined(relative, ", ", true) + ")";
    }
    return reason;
}

// A library of the other kind than this program (32-bit for a 64-bit one) is named as such;
// the loader's words for it are translated, so the file's own header tells.
void NoteFailure(const std::string& path, LoadFailure& failure, std::vector<std::string>& reasons) {
    reasons.push_back(LastError());
    const int bits = LibraryFileBits(path);
    if (bits != 0 && bits != failure.programBits) failure.problem = LoadProblem::WrongArchitecture;
}

// A plain file name is looked for in absolute folders only and loaded by its full path, so
// that the dynamic loader never searches a relative folder for it. A file that is there but
// does not load (another architecture, say) is passed over for the next one, and named if
// none loads.
void* LoadFromSafeFolders(const std::string& fileName, LoadFailure& failure) {
    const char* environment = std::getenv("LD_LIBRARY_PATH");
    const std::string libraryPath = environment ? environment : "";
    const std::string programFolder = ProgramFolder();
    const std::vector<std::string> systemFolders = SystemLibraryFolders();
    std::vector<std::string> reasons;
    for (const std::string& folder : LibraryFolders(programFolder, libraryPath, systemFolders)) {
        const std::string path = (folder == "/" ? "" : folder) + "/" + fileName;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        NoteFailure(path, failure, reasons);
    }
    failure.programInSystemFolder = IsSystemProgramFolder(programFolder);
    if (!reasons.empty()) {
        failure.reason = Joined(reasons, "; ", false);
    } else {
        failure.problem = LoadProblem::NotFound;
        const std::vector<std::string> pathFolders = LibraryFolders("", libraryPath, {});
        failure.reason = NotFoundReason(programFolder, libraryPath, pathFolders);
    }
    return nullptr;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() = default;  // stays bound for the life of the process

bool DynamicLibrary::Load(LoadFailure& failure) {
    if (handle_) return true;
    failure = LoadFailure{};
    if (fileName_.find('/') != std::string::npos) {
        handle_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);  // a path: used as it is
        if (!handle_) {
            std::vector<std::string> reasons;
            NoteFailure(fileName_, failure, reasons);
            failure.reason = reasons.front();
            struct stat status {};
            if (stat(fileName_.c_str(), &status) != 0) failure.problem = LoadProblem::NotFound;
        }
    } else {
        handle_ = LoadFromSafeFolders(fileName_, failure);
    }
    return handle_ != nullptr;
}

std::string DynamicLibrary::LoadedPath() const {
    link_map* map = nullptr;
    if (!handle_ || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

void* DynamicLibrary::Find(const char* name, std::string& reason) {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) reason = LastError();
    return address;
}

}  // namespace vorn
