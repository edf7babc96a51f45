// A shared library loaded by file name, with functions looked up by exported name.
#pragma once

#include <string>

namespace vorn {

class DynamicLibrary {
  public:
    explicit DynamicLibrary(std::string fileName) : fileName_(std::move(fileName)) {}
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    const std::string& fileName() const { return fileName_; }
    // Loads the library if it is not loaded yet; on failure returns false and the platform's
    // reason.
    bool Load(std::string& reason);
    // The full path of the file loaded; empty when none is loaded.
    std::string LoadedPath() const;
    // The function's address, or nullptr and the platform's reason.
    void* Find(const char* name, std::string& reason);

  private:
    std::string fileName_;
    void* handle_ = nullptr;
};

}  // namespace vorn
