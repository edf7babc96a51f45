#include "messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "load_failure.h"
#include "operation_errors.h"
#include "reader_library.h"
#include "series_words.h"

namespace vorn::ui {
namespace {

TEST(ErrorMessage, ShortensWhatTheUserTypedAtAWholeCharacter) {
    std::string typed;
    for (int i = 0; i < 20; ++i) typed += "\xE5\x8D\xA1";  // 卡, three bytes each
    const std::string message =
        ErrorMessage(FieldRangeError(TextBox::txtIDB4, typed, "out of range"), Edition::Chinese);
    // 13 whole characters fit in 40 bytes; half a character would be invalid UTF-8.
    std::string shown;
    for (int i = 0; i < 13; ++i) shown += "\xE5\x8D\xA1";
    EXPECT_NE(message.find("“" + shown + "...”"), std::string::npos) << message;
}

// The offer to go on with a cut-off job names its range, its start and its next free number
// in the job's own view; a job whose every number was tried is not offered.
TEST(ContinueQuestion, NamesTheRangeAndTheNextFreeNumberOrIsNotAsked) {
    const UtcOffset utc = [](std::int64_t) { return 0; };
    StoredJob job;
    job.createdUtcMs = 1'765'000'000'000;  // 2025-12-06 05:46:40 UTC
    job.settings.first = 101;
    job.settings.count = 5;
    const struct {
        View view;
        std::uint32_t next;
        Edition edition;
        std::vector<std::string> said;  // empty: not asked
    } cases[] = {
        {View::WG34,
         2,
         Edition::English,
         {"2025-12-06 05:46:40", "0000000101 to 0000000105, 5 tags, 2 numbers used",
          "next free number, 0000000103?"}},
        {View::WG26,
         4,
         Edition::Chinese,
         {"开始于 2025-12-06 05:46:40", "000/00101 至 000/00105，共 5 张，已用 4 个号",
          "卡号 000/00105 继续"}},
        {View::WG34, 5, Edition::English, {}},
        {View::WG26, 6, Edition::Chinese, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        job.settings.view = c.view;
        job.next = c.next;
        const auto question = ContinueQuestion(job, c.edition, utc);
        ASSERT_EQ(question.has_value(), !c.said.empty());
        for (const std::string& part : c.said) {
            EXPECT_NE(question->find(part), std::string::npos) << *question;
        }
    }
}

// What cannot be seen, or looks like a plain space or nothing at all, is named by its code.
TEST(VisibleText, ShowsEveryInvisibleCharacterByItsCode) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view typed;
        std::string shown;
    } cases[] = {
        {"7\r8", "7<U+000D>8"},
        {"12\0"sv, "12<U+0000>"},
        {"\t5\n", "<U+0009>5<U+000A>"},
        {"1\x7F", "1<U+007F>"},
        {"\xC2\x85"
         "1",
         "<U+0085>1"},  // C1 control
        {"1\xC2\xA0"
         "2",
         "1<U+00A0>2"},  // no-break space
        {"1\xC2\xAD"
         "2",
         "1<U+00AD>2"},                  // soft hyphen
        {"1\xE2\x80\x8B", "1<U+200B>"},  // zero-width space
        {"\xE2\x80\x8E"
         "1\xE2\x80\x8F",
         "<U+200E>1<U+200F>"},
        {"\xE2\x80\xAA\xE2\x80\xAE"
         "12",
         "<U+202A><U+202E>12"},
        {"\xE2\x81\xA6"
         "3\xE2\x81\xA9",
         "<U+2066>3<U+2069>"},
        {"\xEF\xBB\xBF"
         "42",
         "<U+FEFF>42"},  // byte order mark
        {"\xD8\x9C"
         "4",
         "<U+061C>4"},  // Arabic letter mark
        {"\xE2\x81\xA0"
         "4",
         "<U+2060>4"},                      // word joiner
        {"4\xE3\x80\x80", "4<U+3000>"},     // ideographic space
        {"\xF3\xA0\x81\x81", "<U+E0041>"},  // tag letter
        {"\xFF"
         "1",
         "<0xFF>1"},                             // not UTF-8
        {"\xE5\x8D", "<0xE5><0x8D>"},            // a character cut short
        {"\xC0\xB1", "<0xC0><0xB1>"},            // overlong '1'
        {"\xED\xA0\x80", "<0xED><0xA0><0x80>"},  // a lone surrogate
        // Seen as they are: what the user can read and correct.
        {"-1.5e3 x", "-1.5e3 x"},
        {"\xEF\xBC\x90\xEF\xBC\x91", "\xEF\xBC\x90\xEF\xBC\x91"},  // full-width 01
        {"<U+000D>", "<U+000D>"},
    };
    for (const auto& c : cases) EXPECT_EQ(VisibleText(c.typed, 40), c.shown) << c.typed;
}

TEST(VisibleText, CutsBetweenCodesNeverInsideOne) {
    std::string typed;
    for (int i = 0; i < 6; ++i) typed += "\xE2\x80\x8B";
    EXPECT_EQ(VisibleText(typed, 40), "<U+200B><U+200B><U+200B><U+200B><U+200B>...");
    EXPECT_EQ(VisibleText("1234567\r", 8), "1234567...");
    EXPECT_EQ(VisibleText("12345678", 8), "12345678");
}

// What the user must learn from each message: what happened to the tag and to the number.
TEST(ErrorMessage, SaysWhatBecameOfTheTagAndTheNumber) {
    const OperationContext read{false, false};
    const OperationContext write{true, false};
    const OperationContext series{true, true};
    const struct {
        const char* name;
        std::function<std::unique_ptr<std::exception>()> error;
        OperationContext context;
        Edition edition;
        std::vector<std::string> says;
        std::vector<std::string> neverSays;
    } cases[] = {
        {"a full field",
         [] {
             return std::make_unique<FieldRangeError>(TextBox::txtIDB3B0, std::string(255, '0'), "",
                                                      true);
         },
         series,
         Edition::English,
         {"holds 255 characters", "may have been cut short", "Nothing was written"},
         {"is not a whole number"}},
        {"a full field, Chinese",
         [] {
             return std::make_unique<FieldRangeError>(TextBox::txtIDB3B0, std::string(255, '0'), "",
                                                      true);
         },
         series,
         Edition::Chinese,
         {"255 个字符", "截断", "没有写卡"},
         {}},
        {"field",
         [] { return std::make_unique<FieldRangeError>(TextBox::txtIDB1B0, "1.5", ""); },
         series,
         Edition::English,
         {"The second WG26 field \"1.5\" is not a whole number from 0 to 65535",
          "Nothing was written"},
         {"~"}},
        {"field with a control character",
         [] { return std::make_unique<FieldRangeError>(TextBox::txtIDB4, "7\r8", ""); },
         write,
         Edition::English,
         {"The Version or Customer ID \"7<U+000D>8\" is not a whole number"},
         {"\r"}},
        {"field with a control character chinese",
         [] {
             return std::make_unique<FieldRangeError>(TextBox::txtIDB4,
                                                      "\xE2\x80\x8B"
                                                      "7",
                                                      "");
         },
         write,
         Edition::Chinese,
         {"版本或客户号“<U+200B>7”不是 0 至 255 之间的整数"},
         {"\xE2\x80\x8B"}},
        {"field chinese",
         [] { return std::make_unique<FieldRangeError>(TextBox::txtIDB1B0, "65536", ""); },
         series,
         Edition::Chinese,
         {"后八位号的后五位“65536”不是 0 至 65535 之间的整数", "没有写卡"},
         {"~", "标签"}},
        {"failed read",
         [] { return std::make_unique<ReadFailedError>(1); },
         read,
         Edition::English,
         {"No tag was read", "status 1", "Put one tag flat on the reader and click Read again",
          "still show"},
         {}},
        {"failed read chinese",
         [] { return std::make_unique<ReadFailedError>(-1); },
         read,
         Edition::Chinese,
         {"没有读到卡", "状态 -1", "读卡号"},
         {"标签"}},
        {"failed write in a series",
         [] { return std::make_unique<WriteFailedError>(3); },
         series,
         Edition::English,
         {"failed", "status 3", "was not advanced"},
         {}},
        {"failed write without ADD 1",
         [] { return std::make_unique<WriteFailedError>(3); },
         write,
         Edition::Chinese,
         {"写卡失败", "状态 3"},
         {"加一", "标签"}},
        {"buzzer status after a write in a series",
         [] { return std::make_unique<StatusRangeError>("ControlBuzzer", 70000); },
         series,
         Edition::English,
         {"The tag was written", "70000", "was advanced to the next one"},
         {"not advanced"}},
        {"buzzer missing after a write without ADD 1",
         [] { return std::make_unique<BindingError>("MF1.dll", "ControlBuzzer", "gone"); },
         write,
         Edition::Chinese,
         {"已写卡", "ControlBuzzer", "蜂鸣器没有响"},
         {"加一"}},
        {"buzzer missing after a read",
         [] { return std::make_unique<BindingError>("MF1.dll", "ControlBuzzer", "gone"); },
         read,
         Edition::English,
         {"The tag was read and is shown", "buzzer did not sound"},
         {"written"}},
        {"write status out of range",
         [] { return std::make_unique<StatusRangeError>("MF_Write", -70000); },
         series,
         Edition::English,
         {"not known whether the tag was written", "Click Read", "not advanced"},
         {}},
        {"missing library",
         [] { return std::make_unique<BindingError>("MF1", "", "not found"); },
         write,
         Edition::English,
#if defined(_WIN32)
         {"could not be loaded", "MF1.dll", "PATH"},
         {"LD_LIBRARY_PATH"}},
#else
         {"could not be loaded", "libMF1.so", "LD_LIBRARY_PATH"},
         {"MF1.dll"}},
#endif
        {"unexpected chinese",
         [] { return std::make_unique<std::runtime_error>("boom"); },
         read,
         Edition::Chinese,
         {"意外错误", "boom"},
         {"Unexpected"}},
    };
    for (const auto& c : cases) {
        const std::string message = ErrorMessage(*c.error(), c.edition, c.context);
        for (const auto& part : c.says)
            EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
        for (const auto& part : c.neverSays)
            EXPECT_EQ(message.find(part), std::string::npos) << c.name << ": " << message;
    }
}

// The advice fits what went wrong: a library of the other kind than the program is named as
// such (never "put it next to the program": it is there), and an installed program is not
// told to have a library beside it in /usr/bin.
TEST(ErrorMessage, LibraryAdviceFitsWhatWentWrongAndHowTheProgramWasInstalled) {
    const auto failure = [](LoadProblem problem, int bits, bool installed) {
        return LoadFailure{problem, "the system's words", bits, installed};
    };
    const struct {
        const char* name;
        LoadFailure failure;
        Edition edition;
        std::vector<std::string> says;
        std::vector<std::string> neverSays;
    } cases[] = {
#if defined(_WIN32)
        {"32-bit library, 64-bit program",
         failure(LoadProblem::WrongArchitecture, 64, false),
         Edition::English,
         {"it is a 32-bit library, and this VORN is a 64-bit program (the system's words)",
          "x86 zip of VORN", "the reader's 64-bit MF1.dll"},
         {"next to this program", "%1"}},
        {"64-bit library, 32-bit program",
         failure(LoadProblem::WrongArchitecture, 32, false),
         Edition::Chinese,
         {"它是 64 位的函数库，而本程序是 32 位的", "x64 压缩包", "32 位 MF1.dll"},
         {"本程序所在的文件夹"}},
        {"not found",
         failure(LoadProblem::NotFound, 32, false),
         Edition::English,
         {"next to this program", "PATH"},
         {"-bit"}},
#else
        {"32-bit library, 64-bit program",
         failure(LoadProblem::WrongArchitecture, 64, true),
         Edition::English,
         {"it is a 32-bit library, and this VORN is a 64-bit program (the system's words)",
          "the reader's 64-bit libMF1.so in its place"},
         {"next to this program", "ldconfig"}},
        {"32-bit library, 64-bit program chinese",
         failure(LoadProblem::WrongArchitecture, 64, false),
         Edition::Chinese,
         {"它是 32 位的函数库，而本程序是 64 位的（the system's words）", "64 位 libMF1.so"},
         {"本程序所在的文件夹"}},
        {"installed, not found",
         failure(LoadProblem::NotFound, 64, true),
         Edition::English,
         {"/usr/local/lib", "sudo ldconfig", "LD_LIBRARY_PATH"},
         {"next to this program", "-bit"}},
        {"installed, does not load",
         failure(LoadProblem::Other, 64, true),
         Edition::Chinese,
         {"/usr/local/lib", "sudo ldconfig", "LD_LIBRARY_PATH"},
         {"本程序所在的文件夹"}},
        {"built, not found",
         failure(LoadProblem::NotFound, 64, false),
         Edition::English,
         {"next to this program", "LD_LIBRARY_PATH"},
         {"ldconfig", "-bit"}},
        {"built, not found chinese",
         failure(LoadProblem::NotFound, 64, false),
         Edition::Chinese,
         {"本程序所在的文件夹"},
         {"ldconfig"}},
#endif
    };
    for (const auto& c : cases) {
        const std::string message =
            ErrorMessage(LibraryLoadError("MF1", c.failure), c.edition, {true, false});
        for (const auto& part : c.says)
            EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
        for (const auto& part : c.neverSays)
            EXPECT_EQ(message.find(part), std::string::npos) << c.name << ": " << message;
    }
}

}  // namespace
}  // namespace vorn::ui
