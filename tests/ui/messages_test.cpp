#include "messages.h"

#include <gtest/gtest.h>

#include "operation_errors.h"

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

TEST(ErrorMessage, NamesTheFieldAndItsRangeInTheEditionsLanguage) {
    const FieldRangeError error(TextBox::txtIDB1B0, "65536", "out of range");
    const std::string english = ErrorMessage(error, Edition::English);
    EXPECT_NE(english.find("The second WG26 field \"65536\""), std::string::npos) << english;
    EXPECT_NE(english.find("0 ~ 65535"), std::string::npos) << english;
    const std::string chinese = ErrorMessage(error, Edition::Chinese);
    EXPECT_NE(chinese.find("后八位号的后五位“65536”超出范围"), std::string::npos) << chinese;
}

}  // namespace
}  // namespace vorn::ui
