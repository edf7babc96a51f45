#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "postgres/connection_string.h"
#include "register_path.h"

namespace vorn {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $HOME, or the home folder of the user's account where HOME is not set.
std::filesystem::path HomeFolder() {
    const std::string home = Environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string RegisterVariable(const char* name) { return Environment(name); }

std::filesystem::path RegisterPath() {
    const std::string named = Environment("VORN_REGISTER");
    if (!named.empty() && !postgres::LooksLikeConnectionString(named))
        return std::filesystem::absolute(named);
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
    std::filesystem::path data = Environment("XDG_DATA_HOME");
    if (!data.is_absolute()) {
        const std::filesystem::path home = HomeFolder();
        if (home.empty()) return {};
        data = home / ".local" / "share";
    }
    return data / "vorn" / "register.sqlite3";
}

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace vorn
