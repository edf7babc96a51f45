/*
 * Tests the --export command-line path. RunExportCommand returns nothing unless an export was
 * asked for. When it cannot export, it returns a nonzero code and writes a reason to the error
 * stream. Otherwise it writes a CSV file from the register. The register is found through the
 * VORN_REGISTER environment variable, which SetRegister points at a file in a fresh temporary
 * folder before any call.
 */
#include "export_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sqlite_register.h"
#include "temp_folder.h"

namespace vorn::ui {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

void SetRegister(const std::filesystem::path& path) {
    const std::string text = path.string();
#ifdef _WIN32
    _putenv_s("VORN_REGISTER", text.c_str());
#else
    // The final 1 overwrites any value left by an earlier test in the same process.
    setenv("VORN_REGISTER", text.c_str(), 1);
#endif
}

TEST(ExportCommand, OnlyWhenAsked) {
    std::ostringstream errors;
    EXPECT_EQ(RunExportCommand({}, Edition::English, errors), std::nullopt);
    EXPECT_EQ(RunExportCommand({"--version"}, Edition::English, errors), std::nullopt);
    EXPECT_EQ(errors.str(), "");
}

TEST(ExportCommand, WritesTheFileOrSaysWhyNotWithANonZeroCode) {
    TempFolder folder;
    const auto reg = folder / "register.sqlite3";
    SetRegister(reg);
    const std::string csv = (folder / "out.csv").string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int code;
        const char* says;
    };
    // Before anything is recorded the register file does not exist, and the command returns 1. An
    // --export with no file name returns 2. Neither case may create the output file.
    const Case missing[] = {
        {"no register yet", {"--export", csv}, 1, "no tag has been recorded yet"},
        {"no file named", {"--export"}, 2, "--export needs the name"},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        std::ostringstream errors;
        EXPECT_EQ(RunExportCommand(c.arguments, Edition::English, errors), c.code);
        EXPECT_NE(errors.str().find(c.says), std::string::npos) << errors.str();
        EXPECT_FALSE(std::filesystem::exists(csv));
    }

    {
        // The block ends the register object's life before the export runs. The one reserved
        // attempt, completed with a default outcome, should show up as a single written row.
        SqliteRegister written(reg, RegisterWriter{"VORN", "1.00", "DESK"});
        WriteIntent intent;
        intent.timeUtcMs = 1765550000000;
        written.Complete(*written.Reserve(intent, std::nullopt).attempt, WriteOutcome{});
    }
    // Tries both the separate-argument and the --export=FILE forms. The file is removed first, so
    // each form has to write it anew.
    for (const auto& arguments :
         {std::vector<std::string>{"--export", csv}, std::vector<std::string>{"--export=" + csv}}) {
        std::filesystem::remove(csv);
        std::ostringstream errors;
        // The Chinese edition is used to show that the row's fixed fields stay the same whatever
        // the edition.
        EXPECT_EQ(RunExportCommand(arguments, Edition::Chinese, errors), 0);
        EXPECT_EQ(errors.str(), "");
        EXPECT_NE(ReadBytes(csv).find(",DESK,,T5577,no,WG34,000,0000000000,000,00000,0000000000,"
                                      "written\r\n"),
                  std::string::npos)
            << ReadBytes(csv);
    }
}

}  // namespace
}  // namespace vorn::ui
