/*
 * Checks where RegisterPath puts the register file, depending on environment variables, with one
 * set of tests for Windows and one for other platforms. Each test changes variables through an
 * Environment object. That object saves every variable's earlier value before Set changes it, and
 * restores all of them when it goes out of scope, so no test leaks settings into the next.
 * Elsewhere than Windows, a table of cases walks VORN_REGISTER, XDG_DATA_HOME and HOME through the
 * data-folder rules. Separate tests cover a relative name and a missing HOME.
 */
#include "register_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorn {
namespace {

#ifdef _WIN32
// _putenv_s with an empty value removes the variable, so on Windows nullopt and an empty string
// both leave it unset; the POSIX version below keeps the two apart.
void Set(const char* name, const std::optional<std::string>& value) {
    _putenv_s(name, value ? value->c_str() : "");
}
#else
void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
        // The final 1 makes setenv overwrite a value that is already set.
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}
#endif

// Sets environment variables for one test and restores them afterwards.
class Environment {
  public:
    void Change(const char* name, const std::optional<std::string>& value) {
        // The old value is copied into a string before Set runs, because changing the environment
        // may overwrite the text that getenv's pointer refers to.
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        Set(name, value);
    }
    ~Environment() {
        // Restores in reverse order, so a variable changed twice ends with the value it had before
        // the first change.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Set(it->first, it->second);
    }

  private:
    // Each variable's name with its earlier value, nullopt when it was unset. Names are kept as
    // bare pointers, so they must outlive the object, as the string literals passed here do.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

#ifdef _WIN32
TEST(RegisterPath, IsInTheLocalApplicationDataFolder) {
    Environment env;
    env.Change("VORN_REGISTER", std::nullopt);
    const std::filesystem::path path = RegisterPath();
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), "register.sqlite3");
    EXPECT_EQ(path.parent_path().filename(), "VORN");
}

TEST(RegisterPath, VornRegisterNamesAnotherFile) {
    Environment env;
    env.Change("VORN_REGISTER", "C:\\data\\tags.sqlite3");
    EXPECT_EQ(RegisterPath(), std::filesystem::path("C:\\data\\tags.sqlite3"));
}
#else
TEST(RegisterPath, FollowsTheDataFolderRules) {
    struct Case {
        const char* name;
        std::optional<std::string> vornRegister, xdgDataHome, home;
        std::string path;
    };
    // Each row gives VORN_REGISTER, XDG_DATA_HOME and HOME (nullopt meaning unset) and the
    // expected path. For example, XDG_DATA_HOME "data" is relative, so it is ignored and the path
    // falls back to /home/ann/.local/share/vorn.
    const Case cases[] = {
        {"default", std::nullopt, std::nullopt, "/home/ann",
         "/home/ann/.local/share/vorn/register.sqlite3"},
        {"empty data home", std::nullopt, "", "/home/ann",
         "/home/ann/.local/share/vorn/register.sqlite3"},
        {"data home", std::nullopt, "/data/ann", "/home/ann", "/data/ann/vorn/register.sqlite3"},
        {"relative data home is ignored", std::nullopt, "data", "/home/ann",
         "/home/ann/.local/share/vorn/register.sqlite3"},
        {"named file", "/srv/tags.sqlite3", "/data/ann", "/home/ann", "/srv/tags.sqlite3"},
        {"empty name is unset", "", std::nullopt, "/home/ann",
         "/home/ann/.local/share/vorn/register.sqlite3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case's variables are restored before the next case
        // sets its own.
        Environment env;
        env.Change("VORN_REGISTER", c.vornRegister);
        env.Change("XDG_DATA_HOME", c.xdgDataHome);
        env.Change("HOME", c.home);
        EXPECT_EQ(RegisterPath(), std::filesystem::path(c.path));
    }
}

TEST(RegisterPath, ARelativeNameIsMadeAbsolute) {
    Environment env;
    env.Change("VORN_REGISTER", "tags.sqlite3");
    // The expectation is built from the working directory at run time, so the test holds wherever
    // it is started.
    EXPECT_EQ(RegisterPath(), std::filesystem::current_path() / "tags.sqlite3");
}

TEST(RegisterPath, WithoutHomeUsesTheAccountsHomeFolder) {
    Environment env;
    env.Change("VORN_REGISTER", std::nullopt);
    env.Change("XDG_DATA_HOME", std::nullopt);
    env.Change("HOME", std::nullopt);
    const std::filesystem::path path = RegisterPath();
    // Only the shape of the path is checked, since the home folder then comes from the account
    // rather than from anything the test sets.
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), "register.sqlite3");
}
#endif

}  // namespace
}  // namespace vorn
