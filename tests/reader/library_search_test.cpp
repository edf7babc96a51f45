// The Linux binding looks for the reader library in absolute folders only: a library planted
// in the folder the program is started from is never loaded, whatever LD_LIBRARY_PATH says.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "library_folders_posix.h"
#include "test_environment.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBytes;

TEST(LibraryFolders, ProgramFolderThenAbsoluteLibraryPathThenSystemFolders) {
    const std::vector<std::string> system = {"/lib/x86_64-linux-gnu", "/usr/lib", "/opt/p"};
    const struct {
        std::string libraryPath;
        std::vector<std::string> folders;
    } cases[] = {
        {"", {"/opt/p", "/lib/x86_64-linux-gnu", "/usr/lib"}},
        {":.:lib:./lib:../lib:~/lib", {"/opt/p", "/lib/x86_64-linux-gnu", "/usr/lib"}},
        {"/a::/b/:.", {"/opt/p", "/a", "/b", "/lib/x86_64-linux-gnu", "/usr/lib"}},
        {"/usr/lib//:/a:/a", {"/opt/p", "/usr/lib", "/a", "/lib/x86_64-linux-gnu"}},
        {"/", {"/opt/p", "/", "/lib/x86_64-linux-gnu", "/usr/lib"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LibraryFolders("/opt/p", c.libraryPath, system), c.folders) << c.libraryPath;
    }
    EXPECT_EQ(LibraryFolders("", "/a", {}), std::vector<std::string>{"/a"});
    EXPECT_EQ(RelativeFolders(":.:/a:lib:.:"), (std::vector<std::string>{"", ".", "lib"}));
}

// A program installed by the system wants its libraries in a system folder, not beside it.
TEST(IsSystemProgramFolder, OnlyTheSystemsProgramFolders) {
    const struct {
        const char* folder;
        bool system;
    } cases[] = {
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/bin", true},
        {"/usr/sbin", true},
        {"/usr/bin/", true},
        {"/usr/games", true},
        {"/usr/bin/x", false},
        {"/usr/binx", false},
        {"/usr", false},
        {"/opt/vorn/bin", false},
        {"/home/a/bin", false},
        {"usr/bin", false},
        {"/work/build/bin", false},
        {"", false},
        {"/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSystemProgramFolder(c.folder), c.system) << c.folder;
}

TEST(LoaderConfigFolders, FollowsIncludesAndKeepsOnlyAbsoluteFolders) {
    TempFolder folder;
    fs::create_directories(folder.path() / "conf.d");
    WriteBytes(folder.path() / "ld.so.conf",
               "# comment\n/usr/local/lib  \ninclude conf.d/*.conf\nrelative/lib\n"
               "include " +
                   (folder.path() / "ld.so.conf").string() + "\n/opt/last/ # end\n");
    WriteBytes(folder.path() / "conf.d" / "a.conf", "\t/opt/a\nhwcap 0 nosegneg\n/usr/local/lib\n");
    WriteBytes(folder.path() / "conf.d" / "b.conf", "/opt/b\n");
    WriteBytes(folder.path() / "conf.d" / "b.txt", "/opt/not-included\n");
    EXPECT_EQ(LoaderConfigFolders((folder.path() / "ld.so.conf").string()),
              (std::vector<std::string>{"/usr/local/lib", "/opt/a", "/opt/b", "/opt/last"}));
    EXPECT_TRUE(LoaderConfigFolders((folder.path() / "missing.conf").string()).empty());
}

// A copy of a program that binds libMF1.so by name, run from a folder of its own.
class PlantedLibrary : public ::testing::Test {
  protected:
    TempFolder program_, current_, a_, b_;
    fs::path probe_ = program_.path() / "binding_probe";
    std::map<std::string, fs::path> folders_ = {{"{P}", program_.path()},
                                                {"{C}", current_.path()},
                                                {"{C}/rel", current_.path() / "rel"},
                                                {"{A}", a_.path()},
                                                {"{B}", b_.path()}};

    void SetUp() override {
        fs::copy_file(VORN_BINDING_PROBE, probe_);
        fs::create_directories(current_.path() / "rel");
    }
    std::string Expand(std::string text) const {
        for (const auto& [name, folder] : folders_) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
                text.replace(at, name.size(), folder.string());
            }
        }
        return text;
    }
    // Runs the probe in the current folder with LD_LIBRARY_PATH set (or unset, for nullptr).
    std::string Run(const char* libraryPath) const {
        std::string command = "cd '" + current_.path().string() + "' && ";
        command += libraryPath ? "LD_LIBRARY_PATH='" + Expand(libraryPath) + "' "
                               : "env -u LD_LIBRARY_PATH ";
        command += "'" + probe_.string() + "' 2>&1";
        std::string output;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                output.append(buffer, n);
            }
            pclose(pipe);
        }
        if (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }
};

TEST_F(PlantedLibrary, IsNeverLoadedFromARelativeFolderOfTheLibraryPath) {
    const std::string notFound =
        "error cannot load libMF1.so: not found in the program's folder ({P})";
    const struct {
        std::vector<std::string> copies;  // folders that hold the stand-in as libMF1.so
        const char* libraryPath;
        std::string output;
    } cases[] = {
        {{"{C}", "{C}/rel"}, nullptr, notFound + " or the system's library folders"},
        {{"{C}"},
         ":",
         notFound + " or the system's library folders; relative folders of LD_LIBRARY_PATH are "
                    "never searched (\"\")"},
        {{"{C}", "{C}/rel"},
         ".:rel:{A}:./rel:",
         notFound + ", the folders of LD_LIBRARY_PATH ({A}) or the system's library folders; "
                    "relative folders of LD_LIBRARY_PATH are never searched (\".\", \"rel\", "
                    "\"./rel\", \"\")"},
        {{"{C}", "{A}"}, ":.:{A}", "loaded {A}/libMF1.so"},
        {{"{C}", "{A}", "{B}"}, "rel:{B}:{A}", "loaded {B}/libMF1.so"},
        {{"{C}", "{P}", "{A}"}, ".:{A}", "loaded {P}/libMF1.so"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, folder] : folders_) fs::remove(folder / "libMF1.so");
        for (const std::string& copy : c.copies) {
            fs::copy_file(VORN_STANDIN, Expand(copy + "/libMF1.so"));
        }
        EXPECT_EQ(Run(c.libraryPath), Expand(c.output))
            << (c.libraryPath ? c.libraryPath : "(unset)");
    }
}

TEST_F(PlantedLibrary, AFileThatDoesNotLoadIsNamedAndPassedOver) {
    WriteBytes(a_.path() / "libMF1.so", "not a library");
    const std::string output = Run("{A}");
    EXPECT_EQ(
        output.rfind("error cannot load libMF1.so: " + a_.path().string() + "/libMF1.so: ", 0), 0u)
        << output;
    fs::copy_file(VORN_STANDIN, b_.path() / "libMF1.so");
    EXPECT_EQ(Run("{A}:{B}"), "loaded " + b_.path().string() + "/libMF1.so");
}

}  // namespace
}  // namespace vorn
