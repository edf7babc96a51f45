#include "messages.h"

#include <algorithm>

#include "operation_errors.h"
#include "reader_library.h"
#include "register_messages.h"

namespace vorn::ui {
namespace {

struct FieldWords {
    const char* english;
    const char* chinese;
    const char* range;
};

FieldWords WordsFor(TextBox field) {
    switch (field) {
        case TextBox::txtIDB4:
            return {"The Version or Customer ID", "版本或客户号", "0 ~ 255"};
        case TextBox::txtIDB3B0:
            return {"The WG34 number", "前十位号", "0 ~ 4294967295"};
        case TextBox::txtIDB2:
            return {"The first WG26 field", "后八位号的前三位", "0 ~ 255"};
        case TextBox::txtIDB1B0:
            return {"The second WG26 field", "后八位号的后五位", "0 ~ 65535"};
    }
    return {"A field", "输入框", ""};
}

std::string Quoted(const std::string& text, Edition edition) {
    constexpr std::size_t kLongest = 40;  // a pasted novel should not fill the screen
    std::size_t cut = std::min(text.size(), kLongest);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string shown = cut < text.size() ? text.substr(0, cut) + "..." : text;  // whole characters
    return edition == Edition::English ? "\"" + shown + "\"" : "“" + shown + "”";
}

std::string Status(std::int32_t status) { return std::to_string(status); }

}  // namespace

std::string ErrorMessage(const std::exception& error, Edition edition) {
    if (auto text = RegisterErrorMessage(error, edition)) return *text;
    const bool en = edition == Edition::English;
    if (const auto* e = dynamic_cast<const FieldRangeError*>(&error)) {
        const FieldWords words = WordsFor(e->field());
        return en ? std::string(words.english) + " " + Quoted(e->text(), edition) +
                        " is out of range.\n\nEnter a whole number from " + words.range +
                        ". Nothing was written to the tag."
                  : std::string(words.chinese) + Quoted(e->text(), edition) +
                        "超出范围。\n\n请输入 " + words.range + " 之间的整数。没有写卡。";
    }
    if (const auto* e = dynamic_cast<const NextNumberTooLongError*>(&error)) {
        return en ? "The tag was written, but the next number " + Quoted(e->text(), edition) +
                        " does not fit in the 10-digit WG34 field.\n\nEnter a whole number from "
                        "0 ~ 4294967295 before writing the next tag."
                  : "已写卡，但下一个卡号" + Quoted(e->text(), edition) +
                        "超过前十位号的 10 位。\n\n请先输入 0 ~ 4294967295 "
                        "之间的整数，再写下一张卡。";
    }
    if (const auto* e = dynamic_cast<const StatusRangeError*>(&error)) {
        return en ? "The reader library returned the invalid status " + Status(e->status()) +
                        " from " + e->function() +
                        ".\n\nCheck that the reader library is the right one for this reader."
                  : "读卡器函数库的 " + e->function() + " 返回了无效的状态 " + Status(e->status()) +
                        "。\n\n请确认读卡器函数库与读卡器相符。";
    }
    if (const auto* e = dynamic_cast<const WriteFailedError*>(&error)) {
        return en ? "Writing the tag failed (status " + Status(e->status()) +
                        ").\n\nPut a writable, unlocked tag of the selected type (T5577 or EM4305) "
                        "on the reader and click Write again. The number was not advanced."
                  : "写卡失败（状态 " + Status(e->status()) +
                        "）。\n\n请在读卡器上放一张所选类型（T5577 或 EM4305）的未锁定可写标签，"
                        "然后再点“写卡号”。卡号没有加一。";
    }
    if (const auto* e = dynamic_cast<const BindingError*>(&error)) {
        if (e->function().empty()) {
            return en ? "The reader library \"" + e->library() +
                            "\" could not be loaded: " + e->reason() +
                            "\n\nInstall the reader's library next to this program or in a folder "
                            "on PATH, then click again."
                      : "无法加载读卡器函数库“" + e->library() + "”：" + e->reason() +
                            "\n\n请把读卡器函数库放在本程序所在的文件夹或 PATH "
                            "中的文件夹里，然后再点一次。";
        }
        const bool buzzer = e->function() == "ControlBuzzer";
        return en ? "The function " + e->function() + " was not found in the reader library \"" +
                        e->library() + "\": " + e->reason() +
                        (buzzer ? "\n\nThe read or write itself was done; only the buzzer did not "
                                  "sound. "
                                : "\n\n") +
                        "Install the library that came with the reader."
                  : "读卡器函数库“" + e->library() + "”中找不到函数 " + e->function() + "：" +
                        e->reason() +
                        (buzzer ? "\n\n读卡或写卡已完成，只是蜂鸣器没有响。" : "\n\n") +
                        "请安装读卡器附带的函数库。";
    }
    return en ? std::string("Unexpected error: ") + error.what()
              : std::string("意外错误：") + error.what();
}

}  // namespace vorn::ui
