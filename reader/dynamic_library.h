// A shared library loaded by file name, with functions looked up by exported name.
#pragma once

#include <filesystem>
#include <string>

#include "load_failure.h"

namespace vorn {

class DynamicLibrary {
  public:
    explicit DynamicLibrary(std::string fileName) : fileName_(std::move(fileName)) {}
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    const std::string& fileName() const { return fileName_; }
    // Loads the library if it is not loaded yet; on failure returns false and what went wrong.
    bool Load(LoadFailure& failure);
    // The full path of the file loaded; empty when none is loaded.
    std::string LoadedPath() const;
    // The function's address, or nullptr and the platform's reason.
    void* Find(const char* name, std::string& reason);

  private:
    std::string fileName_;
    void* handle_ = nullptr;
};

// 32 or 64 for an ELF or PE file of that kind, 0 for any other file or none.
int LibraryFileBits(const std::filesystem::path& file);

}  // namespace vorn
