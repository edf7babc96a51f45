/*
 * Turns an exception from a read or write into the text the window shows, in the edition's
 * language. ErrorMessage first lets RegisterErrorMessage claim register errors, then tests the
 * exception against each reader and input error type in turn. Each message is built through Words,
 * which picks the language and adds notes on whether the number advanced and on the buzzer. When
 * the reader library fails to load, the advice depends on the platform, on whether program and
 * library differ in bit width, and on Linux on where the program is installed.
 */
#include "messages.h"

#include "visible_text.h"

#include <cstdint>

#include "load_failure.h"
#include "operation_errors.h"
#include "reader_library.h"
#include "register_messages.h"

namespace vorn::ui {
namespace {

// Names a text box in both languages and gives its upper bound as text, so the range message needs
// no arithmetic.
struct FieldWords {
    const char* english;
    const char* chinese;
    const char* high;  // the range is 0 to this
};

FieldWords WordsFor(TextBox field) {
    switch (field) {
        case TextBox::txtIDB4:
            return {"The Version or Customer ID", "版本或客户号", "255"};
        case TextBox::txtIDB3B0:
            return {"The WG34 number", "前十位号", "4294967295"};
        case TextBox::txtIDB2:
            return {"The first WG26 field", "后八位号的前三位", "255"};
        case TextBox::txtIDB1B0:
            return {"The second WG26 field", "后八位号的后五位", "65535"};
    }
    // Reached only for a value outside the four enumerators.
    return {"A field", "输入框", ""};
}

// Carries the edition and the operation context. Each message is written once with both texts and
// the right one kept, and the context decides the advance and buzzer notes.
class Words {
  public:
    Words(Edition edition, OperationContext context)
        : english_(edition == Edition::English), context_(context) {}

    std::string operator()(std::string english, std::string chinese) const {
        // Callers build both strings on each call, and only the chosen one is moved out.
        return english_ ? std::move(english) : std::move(chinese);
    }

    std::string Quoted(const std::string& text) const {
        constexpr std::size_t kLongest = 40;  // a pasted novel should not fill the screen
        // Input is limited through VisibleText to kLongest before it is quoted. English uses
        // straight quotation marks and Chinese uses full-width ones.
        const std::string shown = VisibleText(text, kLongest);
        return english_ ? "\"" + shown + "\"" : "“" + shown + "”";
    }

    // After a write that reached the tag: whether the number counted on.
    std::string Advanced() const {
        // Without add-one the number never changes, so no note is added. The English note starts
        // with a space so that it can follow a sentence directly.
        if (!context_.addOne) return "";
        return (*this)(" The number was advanced to the next one.", "卡号已加一。");
    }
    // After a write that did not reach the tag, or may not have.
    std::string NotAdvanced() const {
        if (!context_.addOne) return "";
        return (*this)(" The number was not advanced, so the next click writes the same number.",
                       "卡号没有加一，下次仍写同一个号码。");
    }

    // The buzzer could not be sounded after an operation that itself was done.
    std::string BuzzerTrouble(const std::string& englishWhy, const std::string& chineseWhy) const {
        // For a write, the advance note follows, since the write itself succeeded. A read has no
        // number to advance.
        if (context_.write) {
            return (*this)("The tag was written, but " + englishWhy + Advanced(),
                           "已写卡，但" + chineseWhy + Advanced());
        }
        return (*this)("The tag was read and is shown, but " + englishWhy,
                       "已读卡并显示卡号，但" + chineseWhy);
    }

  private:
    bool english_;
    OperationContext context_;
};

std::string Number(std::int32_t status) { return std::to_string(status); }

std::string Bits(int bits) { return std::to_string(bits); }
// Assumes a 32- or 64-bit program: 64 gives 32, and any other width gives 64.
std::string OtherBits(int bits) { return bits == 64 ? "32" : "64"; }

// What to do about a library that did not load, as fits what went wrong and how this program
// was installed.
std::string LibraryAdvice(const Words& say, const LoadFailure& failure) {
    const std::string mine = Bits(failure.programBits);
    if (failure.problem == LoadProblem::WrongArchitecture) {
#if defined(_WIN32)
        // Names the zip of the other build: a 64-bit program is told to use x86, and a 32-bit one
        // x64.
        const std::string zip = failure.programBits == 64 ? "x86" : "x64";
        return say("Use the " + zip + " zip of VORN (the " + OtherBits(failure.programBits) +
                       "-bit VORN) instead, or the reader's " + mine +
                       "-bit MF1.dll, then click again.",
                   "请改用 " + zip + " 压缩包中的 VORN（" + OtherBits(failure.programBits) +
                       " 位），或换上读卡器附带的 " + mine + " 位 MF1.dll，然后再点一次。");
#else
        return say("Put the reader's " + mine + "-bit libMF1.so in its place, then click again.",
                   "请换上读卡器附带的 " + mine + " 位 libMF1.so，然后再点一次。");
#endif
    }
#if defined(_WIN32)
    return say(
        "Put the reader's MF1.dll next to this program or in a folder on PATH, then click "
        "again.",
        "请把读卡器附带的 MF1.dll 放在本程序所在的文件夹或 PATH 中的文件夹里，然后再点一次。");
#else
    // A program in a system folder has no folder of its own to put the library beside. Only system
    // folders and LD_LIBRARY_PATH are offered then.
    if (failure.programInSystemFolder) {  // installed: not beside the program in /usr/bin
        return say(
            "Put the reader's libMF1.so in a system library folder such as /usr/local/lib and "
            "run \"sudo ldconfig\", or start this program with its folder in LD_LIBRARY_PATH "
            "(written as a full path), then click again.",
            "请把读卡器附带的 libMF1.so 放在系统库文件夹（如 /usr/local/lib）中并运行“sudo "
            "ldconfig”，或在启动本程序时把它所在的文件夹加入 LD_LIBRARY_PATH"
            "（须写完整路径），然后再点一次。");
    }
    return say(
        "Put the reader's libMF1.so next to this program, in a folder on LD_LIBRARY_PATH "
        "(written as a full path) or in a system library folder, then click again.",
        "请把读卡器附带的 libMF1.so 放在本程序所在的文件夹、LD_LIBRARY_PATH "
        "中的文件夹（须写完整路径）或系统库文件夹里，然后再点一次。");
#endif
}

}  // namespace

std::string ErrorMessage(const std::exception& error, Edition edition, OperationContext context) {
    // Register errors are formatted elsewhere. Whatever RegisterErrorMessage does not claim falls
    // through to the type tests below.
    if (auto text = RegisterErrorMessage(error, edition, context)) return *text;
    const Words say(edition, context);
    if (const auto* e = dynamic_cast<const FieldRangeError*>(&error)) {
        const FieldWords words = WordsFor(e->field());
        // A field filled to the control's limit is refused whole rather than parsed, since a
        // cut-off paste could leave a different number. The count is the text's size in bytes, as
        // std::string measures UTF-8.
        if (e->tooLong()) {
            const std::string length = Number(static_cast<std::int32_t>(e->text().size()));
            return say(std::string(words.english) + " holds " + length +
                           " characters, as many as it takes: a text pasted into it may have "
                           "been cut short, and the number left would not be the one meant.\n\n"
                           "Type the number with digits only, then click Write again. Nothing "
                           "was written to the tag.",
                       std::string(words.chinese) + "中有 " + length +
                           " 个字符，已经满了：粘贴的文字可能被截断，剩下的号码不是原来的号码。\n\n"
                           "请只用数字输入号码，然后再点“写卡号”。没有写卡。");
        }
        // For txtIDB2 holding 300, the English text reads: The first WG26 field "300" is not a
        // whole number from 0 to 255.
        return say(std::string(words.english) + " " + say.Quoted(e->text()) +
                       " is not a whole number from 0 to " + words.high +
                       ".\n\nType it with digits only, then click Write again. Nothing was "
                       "written to the tag.",
                   std::string(words.chinese) + say.Quoted(e->text()) + "不是 0 至 " + words.high +
                       " 之间的整数。\n\n请只用数字输入，然后再点“写卡号”。没有写卡。");
    }
    if (const auto* e = dynamic_cast<const ReadFailedError*>(&error)) {
        return say(
            "No tag was read: the reader reported status " + Number(e->status()) +
                ".\n\nPut one tag flat on the reader and click Read again. The fields "
                "still show what they showed before.",
            "没有读到卡：读卡器返回状态 " + Number(e->status()) +
                "。\n\n请把一张卡平放在读卡器上，然后再点“读卡号”。输入框中的号码没有改变。");
    }
    // A reported failure means the tag was not written. With add-one on, NotAdvanced tells the
    // user that the next click writes the same number.
    if (const auto* e = dynamic_cast<const WriteFailedError*>(&error)) {
        return say("Writing the tag failed: the reader reported status " + Number(e->status()) +
                       ".\n\nPut one writable, unlocked tag of the selected type (T5577 or "
                       "EM4305) on the reader and click Write again." +
                       say.NotAdvanced(),
                   "写卡失败：读卡器返回状态 " + Number(e->status()) +
                       "。\n\n请在读卡器上放一张所选类型（T5577 或 EM4305）且未锁定的可写卡，"
                       "然后再点“写卡号”。" +
                       say.NotAdvanced());
    }
    // A status the code does not accept means different things by function, so the message is
    // chosen by the function's name. After the buzzer, the operation itself is done. After
    // MF_Write, it is unknown whether the tag changed. Anything else counts as a read that gave
    // nothing. The library check is appended to each.
    if (const auto* e = dynamic_cast<const StatusRangeError*>(&error)) {
        const std::string english = "the reader library returned the invalid status " +
                                    Number(e->status()) + " from " + e->function();
        const std::string chinese =
            "读卡器函数库的 " + e->function() + " 返回了无效的状态 " + Number(e->status());
        const std::string check =
            say("\n\nCheck that the reader library is the right one for this reader.",
                "\n\n请确认读卡器函数库与读卡器相符。");
        if (e->function() == "ControlBuzzer") {
            return say.BuzzerTrouble(english + ", so the buzzer may not have sounded.",
                                     chinese + "，蜂鸣器可能没有响。") +
                   check;
        }
        if (e->function() == "MF_Write") {
            return say("It is not known whether the tag was written: " + english +
                           ". Click Read to see what the tag holds." + say.NotAdvanced(),
                       "不能确定是否已写卡：" + chinese + "。请点“读卡号”查看卡上的号码。" +
                           say.NotAdvanced()) +
                   check;
        }
        return say("No tag was read: " + english + ". The fields were not changed.",
                   "没有读到卡：" + chinese + "。输入框中的号码没有改变。") +
               check;
    }
    if (const auto* e = dynamic_cast<const BindingError*>(&error)) {
        // An empty function name means the library itself did not load, rather than one function
        // being missing.
        if (e->function().empty()) {
            const auto* load = dynamic_cast<const LibraryLoadError*>(e);
            // A BindingError that is not a LibraryLoadError gets a value-initialised LoadFailure,
            // and its fields then choose the wording and the advice.
            const LoadFailure failure = load ? load->failure() : LoadFailure{};
            std::string english = e->reason();
            std::string chinese = e->reason();
            // For a width mismatch, the reason is wrapped in an explanation. A 64-bit program
            // meeting the library gives: it is a 32-bit library, and this VORN is a 64-bit program
            // (reason).
            if (failure.problem == LoadProblem::WrongArchitecture) {
                const std::string mine = Bits(failure.programBits);
                const std::string other = OtherBits(failure.programBits);
                english = "it is a " + other + "-bit library, and this VORN is a " + mine +
                          "-bit program (" + e->reason() + ")";
                chinese = "它是 " + other + " 位的函数库，而本程序是 " + mine + " 位的（" +
                          e->reason() + "）";
            }
            // The English text ends with a space so that the advice follows as the next sentence.
            return say("The reader library \"" + e->library() + "\" could not be loaded: " +
                           english + "\n\nNothing was read or written. ",
                       "无法加载读卡器函数库“" + e->library() + "”：" + chinese +
                           "\n\n没有读卡或写卡。") +
                   LibraryAdvice(say, failure);
        }
        const std::string install =
            say("Install the library that came with the reader.", "请安装读卡器附带的函数库。");
        // A missing buzzer function leaves the read or write itself done. It is reported as buzzer
        // trouble, with the install hint after it.
        if (e->function() == "ControlBuzzer") {
            return say.BuzzerTrouble(
                       "the function ControlBuzzer was not found in the reader library \"" +
                           e->library() + "\" (" + e->reason() + "), so the buzzer did not sound.",
                       "读卡器函数库“" + e->library() + "”中找不到函数 ControlBuzzer（" +
                           e->reason() + "），蜂鸣器没有响。") +
                   "\n\n" + install;
        }
        return say("The function " + e->function() + " was not found in the reader library \"" +
                       e->library() + "\": " + e->reason() + "\n\nNothing was read or written. ",
                   "读卡器函数库“" + e->library() + "”中找不到函数 " + e->function() + "：" +
                       e->reason() + "\n\n没有读卡或写卡。") +
               install;
    }
    // Any other exception shows its what() text after a fixed prefix.
    return say(std::string("Unexpected error: ") + error.what(),
               std::string("意外错误：") + error.what());
}

}  // namespace vorn::ui
