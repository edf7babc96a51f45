#include "register_messages.h"

#include <gtest/gtest.h>

#include "messages.h"
#include "operation_errors.h"
#include "register_errors.h"

namespace vorn::ui {
namespace {

constexpr CardId kId{1, 0, 0xBC, 0x61, 0x4E};
const RegisterError kDiskFull(RegisterProblem::Failed,
                              "/home/ann/.local/share/vorn/register.sqlite3",
                              "database or disk is full");

void ExpectIn(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << text;
}
void ExpectNotIn(const std::string& text, const std::string& part) {
    EXPECT_EQ(text.find(part), std::string::npos) << "\"" << part << "\" in:\n" << text;
}

TEST(RewriteQuestion, NamesTheIdInBothViewsAndTheLocalTimeOfTheLastWrite) {
    const UtcOffset plusOne = [](std::int64_t) { return 60; };
    // 2025-12-12 23:34:56 UTC is already the 13th at 00:34:56 one hour east.
    const std::string english = RewriteQuestion(kId, 1765582496000, Edition::English, plusOne);
    ExpectIn(english, "on 2025-12-13 at 00:34:56");
    ExpectIn(english, "WG34 001 / 0012345678");
    ExpectIn(english, "WG26 001 / 188 / 24910");
    ExpectIn(english, "Write it to this tag again?");
    const std::string chinese = RewriteQuestion(kId, 1765582496000, Edition::Chinese, plusOne);
    ExpectIn(chinese, "2025-12-13 00:34:56");
    ExpectIn(chinese, "前十位号 001 / 0012345678");
    ExpectIn(chinese, "后八位号 001 / 188 / 24910");
}

// A record that could not be saved never hides what happened to the tag.
TEST(RegisterErrorMessage, SaysWhatHappenedToTheTagWhenTheRecordFailed) {
    struct Case {
        const char* name;
        std::exception_ptr outcome;
        bool written, advanced;
        Edition edition;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    const Case cases[] = {
        {"written and advanced",
         nullptr,
         true,
         true,
         Edition::English,
         {"The tag was written, and the number was advanced, but the register could not "
          "record it",
          "database or disk is full", "register.sqlite3"},
         {"not written"}},
        {"written, no ADD 1",
         nullptr,
         true,
         false,
         Edition::English,
         {"The tag was written, but"},
         {"advanced"}},
        {"write failed",
         std::make_exception_ptr(WriteFailedError(3)),
         false,
         false,
         Edition::English,
         {"Writing the tag failed", "status 3", "could not be recorded in the register either"},
         {"The tag was written"}},
        {"Chinese, written and advanced",
         nullptr,
         true,
         true,
         Edition::Chinese,
         {"已写卡，卡号已加一，但未能登记", "register.sqlite3"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordNotCommittedError error(kDiskFull, c.outcome, c.written, c.advanced);
        const std::string text = ErrorMessage(error, c.edition);
        for (const auto& part : c.says) ExpectIn(text, part);
        for (const auto& part : c.never) ExpectNotIn(text, part);
    }
}

TEST(RegisterErrorMessage, NotVerifiedSaysWhatWasReadAndWhetherTheNumberStayed) {
    const CardId old{1, 0, 0, 0, 7};
    const std::string mismatch =
        ErrorMessage(NotVerifiedError(kId, ReadBack{0, old}, true), Edition::English);
    ExpectIn(mismatch, "reading it back gave WG34 001 / 0000000007");
    ExpectIn(mismatch, "instead of WG34 001 / 0012345678");
    ExpectIn(mismatch, "the number was not advanced");
    const std::string noTag =
        ErrorMessage(NotVerifiedError(kId, ReadBack{1, {}}, false), Edition::Chinese);
    ExpectIn(noTag, "读不到卡（状态 1）");
    ExpectNotIn(noTag, "加一");
}

TEST(RegisterErrorMessage, AnUnusableRegisterGivesTheReasonThePathAndTheWayOut) {
    const RegisterError notOne(RegisterProblem::NotARegister, "C:\\data\\tags.db", "");
    const std::string english = ErrorMessage(RegisterUnavailableError(notOne), Edition::English);
    ExpectIn(english, "the file is not a VORN register");
    ExpectIn(english, "C:\\data\\tags.db");
    ExpectIn(english, "Nothing was written to the tag.");
    ExpectIn(english, "turn off \"Keep a register of written tags\"");
    const std::string chinese = ErrorMessage(RegisterUnavailableError(notOne), Edition::Chinese);
    ExpectIn(chinese, "该文件不是 VORN 登记表");
    ExpectIn(chinese, "关闭“登记已写的卡”");
}

}  // namespace
}  // namespace vorn::ui
