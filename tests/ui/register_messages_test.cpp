/*
 * Checks that the texts built for the user from register state (the rewrite question, the words
 * for each register problem, the error messages and the about text) hold or leave out given
 * phrases in both the English and the Chinese edition. Every check is a substring check through
 * ExpectIn or ExpectNotIn, so the tests pin key phrases rather than whole messages. The
 * table-driven tests run each case under SCOPED_TRACE, so a failure names its case.
 */
#include "register_messages.h"

#include <gtest/gtest.h>

#include <set>

#include "messages.h"
#include "operation_errors.h"
#include "register_errors.h"

namespace vorn::ui {
namespace {

// In the expected texts these bytes read as WG34 001 / 0012345678 and as WG26 001 / 188 / 24910:
// 0xBC is 188, 0x614E is 24910 and 0xBC614E is 12345678.
constexpr CardId kId{1, 0, 0xBC, 0x61, 0x4E};
// Shared cause for the record-failure cases below; its detail and the file name of its path are
// expected to appear in the resulting message.
const RegisterError kDiskFull(RegisterProblem::Failed,
                              "/home/ann/.local/share/vorn/register.sqlite3",
                              "database or disk is full");

// On a miss, the failure prints the whole text, so the actual wording can be read alongside the
// missing part.
void ExpectIn(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << text;
}
void ExpectNotIn(const std::string& text, const std::string& part) {
    EXPECT_EQ(text.find(part), std::string::npos) << "\"" << part << "\" in:\n" << text;
}

// What matches, when and where it was written, and what became of it: in both editions.
TEST(RewriteQuestion, NamesWhatMatchesWhenWhereAndItsOutcome) {
    // Returns 60 for every instant, which is the one hour east of the comment below, so the
    // earlier write prints on the next calendar day.
    const UtcOffset plusOne = [](std::int64_t) { return 60; };
    WriteIntent now;
    now.id = kId;
    EarlierWrite earlier;
    // The earlier ID differs from kId only in its first byte, so only the version changes:
    // Earlier: WG34 000 against Now: WG34 001, with the same ten-digit number.
    earlier.id = CardId{0, 0, 0xBC, 0x61, 0x4E};
    // 2025-12-12 23:34:56 UTC is already the 13th at 00:34:56 one hour east.
    earlier.timeUtcMs = 1765582496000;
    earlier.desk = "ENROL-2";
    // An outcome of nullopt reads as not known. A read-back with status 0 that gives the same ID
    // reads as verified, and a read-back with status 1 reads as a failed read. Status 70000 is
    // above 65535 and reads as the reader not saying whether the write took.
    const struct {
        const char* name;
        CredentialMatch match;
        std::optional<WriteOutcome> outcome;
        std::vector<std::string> english;
        std::vector<std::string> chinese;
    } cases[] = {
        {"the same WG34 number, written",
         CredentialMatch::SameWg34Number,
         WriteOutcome{},
         {"the same WG34 number, with version 000", "on 2025-12-13 at 00:34:56", "(desk ENROL-2)",
          "the reader reported success.", "Earlier: WG34 000 / 0012345678",
          "Now: WG34 001 / 0012345678", "(WG26 001 / 188 / 24910)"},
         {"前十位号相同（版本 000）", "2025-12-13 00:34:56", "ENROL-2", "读卡器报告写卡成功",
          "前十位号 001 / 0012345678"}},
        {"the same WG26 card, not known",
         CredentialMatch::SameWg26FacilityAndCard,
         std::nullopt,
         {"the same WG26 facility and card", "its outcome is not known"},
         {"后八位号（设施码和卡号）相同", "结果未知"}},
        {"verified",
         CredentialMatch::SameWg34Number,
         WriteOutcome{0, ReadBack{0, CardId{0, 0, 0xBC, 0x61, 0x4E}}},
         {"read back and verified"},
         {"已读回校验"}},
        {"read back failed",
         CredentialMatch::SameWg34Number,
         WriteOutcome{0, ReadBack{1, {}}},
         {"it could not be read back."},
         {"写后读不到卡"}},
        {"status outside 16 bits",
         CredentialMatch::SameWg34Number,
         WriteOutcome{70000, {}},
         {"did not say whether it took"},
         {"没有说明是否写入"}},
    };
    // One earlier record is reused for every case: only its match and outcome change, while its
    // ID, time and desk stay fixed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        earlier.match = c.match;
        earlier.outcome = c.outcome;
        const std::string english = RewriteQuestion(now, earlier, Edition::English, plusOne);
        for (const auto& part : c.english) ExpectIn(english, part);
        // Every case, whatever its match or outcome, must end with the same closing question.
        ExpectIn(english, "Write it to this tag all the same?");
        const std::string chinese = RewriteQuestion(now, earlier, Edition::Chinese, plusOne);
        for (const auto& part : c.chinese) ExpectIn(chinese, part);
        ExpectIn(chinese, "选“否”则不写卡");
    }
}

// Each cause has words of its own, in both editions: a user must never be told "not a
// register" about a file that is only locked, read-only or damaged.
TEST(ProblemWords, EachCauseIsItsOwnMessage) {
    const RegisterProblem problems[] = {
        RegisterProblem::NoFolder,
        RegisterProblem::Missing,
        RegisterProblem::CannotRead,
        RegisterProblem::CannotWrite,
        RegisterProblem::DiskFull,
        RegisterProblem::Locked,
        RegisterProblem::Damaged,
        RegisterProblem::NotARegister,
        RegisterProblem::MadeByNewerVersion,
        RegisterProblem::Failed,
    };
    // A fresh set for each edition, so two causes that share words are caught within one edition.
    for (const Edition edition : {Edition::English, Edition::Chinese}) {
        std::set<std::string> seen;
        for (const RegisterProblem problem : problems) {
            const std::string words = ProblemWords(RegisterError(problem, "/r", "detail"), edition);
            // insert().second is false when another cause has already produced the same text.
            EXPECT_TRUE(seen.insert(words).second) << words;
        }
    }
    ExpectIn(ProblemWords(RegisterError(RegisterProblem::Damaged, "/r", "cut"), Edition::English),
             "backup copy");
    ExpectIn(ProblemWords(RegisterError(RegisterProblem::DiskFull, "/r", "x"), Edition::Chinese),
             "磁盘已满");
    // A server's message comes in lines, the later ones indented: said on one line.
    const RegisterError refused(RegisterProblem::ServerUnreachable, "postgresql://d@h:1/c",
                                "connection to server failed: Connection refused\n\tIs the "
                                "server running on that host?\n");
    ExpectIn(ProblemWords(refused, Edition::English),
             "(connection to server failed: Connection refused Is the server running on that "
             "host?)");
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
    // A null outcome means the tag write itself threw nothing. The write-failed case carries
    // WriteFailedError(3), so status 3 must be named, and the text must not claim that the tag was
    // written.
    const Case cases[] = {
        {"written and advanced",
         nullptr,
         true,
         true,
         Edition::English,
         {"The tag was written, and the number was advanced, but the register could not "
          "record the outcome",
          "the next write of this ID asks first", "database or disk is full", "register.sqlite3"},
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
         {"Writing the tag failed", "status 3", "could not record this outcome either"},
         {"The tag was written"}},
        {"Chinese, written and advanced",
         nullptr,
         true,
         true,
         Edition::Chinese,
         {"已写卡，卡号已加一，但未能登记结果", "register.sqlite3", "下次写这个卡号时会先询问"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record failure wraps kDiskFull, so its detail and its file name are expected in the
        // text.
        const RecordNotCommittedError error(kDiskFull, c.outcome, c.written, c.advanced);
        const std::string text = ErrorMessage(error, c.edition);
        for (const auto& part : c.says) ExpectIn(text, part);
        for (const auto& part : c.never) ExpectNotIn(text, part);
    }
}

TEST(RegisterErrorMessage, NotVerifiedSaysWhatWasReadAndWhetherTheNumberStayed) {
    // This number, 7, is printed zero-padded to ten digits as 0000000007, after version 001.
    const CardId old{1, 0, 0, 0, 7};
    const std::string mismatch =
        ErrorMessage(NotVerifiedError(kId, ReadBack{0, old}, true), Edition::English);
    ExpectIn(mismatch, "reading it back gave WG34 001 / 0000000007");
    ExpectIn(mismatch, "instead of WG34 001 / 0012345678");
    ExpectIn(mismatch, "the number was not advanced");
    // Here the read-back has status 1 and no ID, and nothing was advanced, so the Chinese text
    // must not mention adding one.
    const std::string noTag =
        ErrorMessage(NotVerifiedError(kId, ReadBack{1, {}}, false), Edition::Chinese);
    ExpectIn(noTag, "读不到卡（状态 1）");
    ExpectNotIn(noTag, "加一");
}

TEST(RegisterErrorMessage, AnUnusableRegisterGivesTheReasonThePathAndTheWayOut) {
    // The detail is empty; the reason, the path and the way out must still all appear.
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

TEST(AboutText, NamesTheSiteOnlyWhenOneIsSet) {
    AboutFacts facts;
    facts.version = "1.00";
    facts.records = 3;
    facts.site = "北门 Northgate";
    ExpectIn(AboutText(facts, Edition::English), "\nSite: 北门 Northgate\n");
    ExpectIn(AboutText(facts, Edition::Chinese), "\n站点：北门 Northgate\n");
    // With the site cleared, the whole Site line is dropped in both editions, not left with an
    // empty value.
    facts.site.clear();
    ExpectNotIn(AboutText(facts, Edition::English), "Site");
    ExpectNotIn(AboutText(facts, Edition::Chinese), "站点");
}

}  // namespace
}  // namespace vorn::ui
