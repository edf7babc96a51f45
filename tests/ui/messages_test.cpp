#include "messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "operation_errors.h"
#include "reader_library.h"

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
        {"field",
         [] { return std::make_unique<FieldRangeError>(TextBox::txtIDB1B0, "1.5", ""); },
         series,
         Edition::English,
         {"The second WG26 field \"1.5\" is not a whole number from 0 to 65535",
          "Nothing was written"},
         {"~"}},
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

}  // namespace
}  // namespace vorn::ui
