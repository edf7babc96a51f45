#include <dlfcn.h>
#include <link.h>

#include "dynamic_library.h"

namespace vorn {
namespace {
std::string LastError() {
    const char* message = dlerror();
    return message ? message : "unknown error";
}
}  // namespace

DynamicLibrary::~DynamicLibrary() = default;  // stays bound for the life of the process

bool DynamicLibrary::Load(std::string& reason) {
    if (handle_) return true;
    handle_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) reason = LastError();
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
