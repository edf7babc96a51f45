/*
 * The tests check CheckSiteName and SiteNameRefusal. CheckSiteName trims blanks from the ends of a
 * typed site name, then either accepts the name or reports a SiteNameProblem together with the
 * code point that caused it. SiteNameRefusal turns a refused check, the site being kept and an
 * edition into a message for the user. Both tests are tables run under SCOPED_TRACE, so a failing
 * row names itself. The second test also feeds each message back into CheckSiteName to show the
 * message holds nothing the user cannot see.
 */
#include "site_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::ui {
namespace {

// Joins times copies of piece; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(CheckSiteName, TrimsBlanksAndRefusesWhatCannotBeSeenOrIsTooLong) {
    using P = SiteNameProblem;
    // Four copies of "Northgate " make 40 characters ending in a space. Taking 39 drops that space
    // and "X" brings it back to 40, so the name sits exactly at the limit and has no trailing
    // blank for trimming to remove.
    const std::string forty = Repeat("Northgate ", 4).substr(0, 39) + "X";
    // The rows show that length is counted in characters, not bytes (40 of "门" is 120 bytes and
    // still accepted). Spaces are trimmed only at the ends and refused inside. A refused character
    // is reported even when the name is also too long.
    const struct {
        const char* what;
        std::string typed;
        P problem;
        std::string name;  // when accepted
        char32_t refused;
    } cases[] = {
        {"plain", "Northgate", P::None, "Northgate", 0},
        {"inner spaces are part of the name", "North gate  B", P::None, "North gate  B", 0},
        {"blanks and a pasted line end around", " \tNorthgate \r\n", P::None, "Northgate", 0},
        {"ideographic and no-break spaces around", "\u3000北门\u00A0", P::None, "北门", 0},
        {"empty is no site", "", P::None, "", 0},
        {"only blanks is no site", " \u3000\t ", P::None, "", 0},
        {"40 characters", forty, P::None, forty, 0},
        {"40 characters, blanks around not counted", "  " + forty + "  ", P::None, forty, 0},
        {"40 Chinese characters are 120 bytes", Repeat("门", 40), P::None, Repeat("门", 40), 0},
        {"41 characters", forty + "Y", P::TooLong, "", 0},
        {"41 Chinese characters", Repeat("门", 41), P::TooLong, "", 0},
        {"tab inside", "North\tgate", P::ControlCharacter, "", U'\t'},
        {"line break inside", "North\ngate", P::ControlCharacter, "", U'\n'},
        {"DEL", "North\x7Fgate", P::ControlCharacter, "", 0x7F},
        {"C1 control", "North\u0085gate", P::ControlCharacter, "", 0x85},
        {"NUL", std::string("North\0gate", 10), P::ControlCharacter, "", 0},
        {"zero-width space", "North\u200Bgate", P::InvisibleCharacter, "", 0x200B},
        {"right-to-left mark", "Northgate\u200F", P::InvisibleCharacter, "", 0x200F},
        {"right-to-left override", "\u202ENorthgate", P::InvisibleCharacter, "", 0x202E},
        {"BOM first, not trimmed as a blank", "\uFEFFNorthgate", P::InvisibleCharacter, "", 0xFEFF},
        {"word joiner", "North\u2060gate", P::InvisibleCharacter, "", 0x2060},
        {"soft hyphen", "North\u00ADgate", P::InvisibleCharacter, "", 0xAD},
        {"tag character, four bytes", "North\U000E0041gate", P::InvisibleCharacter, "", 0xE0041},
        {"Hangul filler", "\u3164", P::InvisibleCharacter, "", 0x3164},
        {"no-break space inside looks like a space", "North\u00A0gate", P::InvisibleCharacter, "",
         0xA0},
        {"ideographic space inside", "北\u3000门", P::InvisibleCharacter, "", 0x3000},
        {"a character refused even in a name too long", Repeat("a", 50) + "\u200B",
         P::InvisibleCharacter, "", 0x200B},
        {"byte that is not UTF-8", "North\xFFgate", P::NotText, "", 0},
        {"cut sequence at the end", "North\xE9\x97", P::NotText, "", 0},
        {"overlong slash", "North\xC0\xAFgate", P::NotText, "", 0},
        {"encoded surrogate", "North\xED\xA0\x80gate", P::NotText, "", 0},
        {"replacement character", "North\uFFFDgate", P::NotText, "", 0xFFFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SiteNameCheck check = CheckSiteName(c.typed);
        EXPECT_EQ(check.problem, c.problem);
        // Empty and blanks-only input count as accepted, with an empty name.
        EXPECT_EQ(check.Accepted(), c.problem == P::None);
        if (c.problem == P::None) {
            EXPECT_EQ(check.name, c.name);
        }
        if (c.refused) {
            EXPECT_EQ(check.refused, c.refused);
        }
    }
}

// A refusal shows what was refused where the user can see it, and says the old site stays.
TEST(SiteNameRefusal, ShowsTheRefusedCharacterByItsCodeAndTheSiteKept) {
    // An empty kept value means no site was set before. The expected fragments show refused
    // characters as <U+hex>, bytes that are not UTF-8 as <0xFF>, and a name that is too long cut
    // at 40 characters followed by "...".
    const struct {
        const char* what;
        std::string typed;
        std::string kept;
        Edition edition;
        std::vector<std::string> says;
    } cases[] = {
        {"zero-width space",
         "North\u200Bgate",
         "Southgate",
         Edition::English,
         {"\"North<U+200B>gate\"", "invisible", "still \"Southgate\""}},
        {"zero-width space, Chinese",
         "North\u200Bgate",
         "南门",
         Edition::Chinese,
         {"“North<U+200B>gate”", "不可见字符", "仍为“南门”"}},
        {"tab, no site before",
         "North\tgate",
         "",
         Edition::English,
         {"\"North<U+0009>gate\"", "control character", "no site is set"}},
        {"tab, Chinese, no site before",
         "North\tgate",
         "",
         Edition::Chinese,
         {"“North<U+0009>gate”", "控制字符", "仍未设置站点"}},
        {"too long is cut where the limit falls",
         Repeat("0123456789", 5),
         "A",
         Edition::English,
         {std::string("\"") + Repeat("0123456789", 4) + "...\"", "has 50 characters",
          "at most 40"}},
        {"too long, Chinese",
         Repeat("门", 41),
         "A",
         Edition::Chinese,
         {std::string("“") + Repeat("门", 40) + "...”", "有 41 个字符", "最多 40 个字符"}},
        {"byte that is not UTF-8 and a tag character",
         "N\xFF\U000E0041",
         "A",
         Edition::English,
         {"\"N<0xFF><U+E0041>\"", "not readable text"}},
        {"replacement character, Chinese",
         "N\uFFFD",
         "",
         Edition::Chinese,
         {"“N<U+FFFD>”", "无法读取"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SiteNameCheck check = CheckSiteName(c.typed);
        // SiteNameRefusal is only given refused checks, so a row that is accepted stops here.
        ASSERT_FALSE(check.Accepted());
        const std::string message = SiteNameRefusal(check, c.kept, c.edition);
        for (const std::string& part : c.says) {
            EXPECT_NE(message.find(part), std::string::npos) << part << " not in:\n" << message;
        }
        // The message itself holds nothing the user cannot see.
        const SiteNameCheck itself = CheckSiteName(std::string(message).erase(
            message.find("\n\n"), 2));  // the paragraph break is the message's own
        // The message's own paragraph break is removed first, since it would otherwise be refused
        // as a control character. TooLong is allowed because the whole message is far longer than
        // 40 characters.
        EXPECT_TRUE(itself.problem == SiteNameProblem::None ||
                    itself.problem == SiteNameProblem::TooLong)
            << message;
    }
}

}  // namespace
}  // namespace vorn::ui
