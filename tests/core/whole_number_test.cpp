/*
 * Checks that PlainWholeNumber hands back the ASCII digits of a text made only of a run of digits,
 * possibly with spaces or tabs around it, and std::nullopt for anything else.
 */
#include "whole_number.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Leading zeros survive, and full-width digits come back as their ASCII forms, alone or mixed with
// ASCII ones; three full-width digits give "098".
TEST(PlainWholeNumber, TakesDigitsBetweenBlanksAndFullWidthDigits) {
    const struct {
        const char* text;
        const char* digits;
    } cases[] = {
        {"0", "0"},
        {"000", "000"},
        {"4294967295", "4294967295"},
        {" \t42\t ", "42"},
        {"\uFF10\uFF19\uFF18", "098"},
        {"1\uFF12"
         "3",
         "123"},  // mixed, as an input method may leave it
    };
    for (const auto& c : cases) EXPECT_EQ(PlainWholeNumber(c.text), c.digits) << c.text;
}

// Signs, decimal points, separators, exponents, hex, other spaces or digit sets, line breaks, cut
// UTF-8 and text with no digit at all must each give std::nullopt.
TEST(PlainWholeNumber, RefusesEverythingElse) {
    const char* cases[] = {
        "",
        " ",
        "\t",
        "-1",
        "+1",
        "1.5",
        "1.",
        ".5",
        "1,000",
        "12 345",
        "1e3",
        "0x10",
        "nan",
        "inf",
        "abc",
        "12abc",
        "\u200E42",
        "42\u200B",
        "\u00A042",
        "\u3000"
        "42",
        "\u0664\u0662",
        "\uFF11\uFF0E\uFF15",
        "\xEF\xBC",
        "\xEF\xBC\x8F",
        "4\n2",
        "42\r",
    };
    for (const char* text : cases) EXPECT_EQ(PlainWholeNumber(text), std::nullopt) << text;
}

}  // namespace
}  // namespace vorn
