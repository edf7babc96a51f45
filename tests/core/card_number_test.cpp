/*
 * Tests the number helpers used by the card code. ParseLenient reads the leading decimal number of
 * a text and yields 0 when there is none. ToByteRounded and ToLongRounded round half to even and
 * throw OverflowError outside their range. FormatNumber writes plain decimal with at most 15
 * significant digits, and PadLeftZeros pads with zeros. Several tests feed one function's output
 * to another to show they agree.
 */
#include "card_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vorn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only blanks and tabs may come before the number, then one sign, digits and at most one point.
// Reading stops at the next other character, so exponents, hex and commas are not understood. For
// example, "1.2.3" stops at its second point and gives 1.2, and a leading newline gives 0.
TEST(ParseLenient, TakesTheNumberAtTheStartOfTheText) {
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"00042", 42},
        {"12abc", 12},
        {"7.5", 7.5},
        {"-3", -3},
        {"", 0},
        {"abc", 0},
        {" \t 5", 5},
        {"+8", 8},
        {".5", 0.5},
        {"5.", 5},
        {"-.25", -0.25},
        {"1 2", 1},
        {"1e3", 1},
        {"0x10", 0},
        {"1,5", 1},
        {"1.2.3", 1.2},
        {"-", 0},
        {".", 0},
        {" -abc", 0},
        {"\n5", 0},
        {"4294967295", 4294967295.0},
        {"100.6", 100.6},
        {"\xEF\xBC\x91", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseLenient(c.text), c.value) << '"' << c.text << '"';
}

// A digit string too long for a double becomes plus or minus infinity, which the rounding
// functions then refuse. A fraction too small underflows to 0, and 42 followed by hundreds of
// nines after the point merely rounds to 43.
TEST(ParseLenient, HugeDigitStringsFailTheRangeChecksInsteadOfCrashing) {
    const std::string huge(400, '9');
    EXPECT_EQ(ParseLenient(huge), kInf);
    EXPECT_EQ(ParseLenient("-" + huge), -kInf);
    EXPECT_THROW(ToByteRounded(ParseLenient(huge)), OverflowError);
    EXPECT_THROW(ToLongRounded(ParseLenient("-" + huge)), OverflowError);
    EXPECT_EQ(ParseLenient("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(ParseLenient("42." + huge), 43.0);  // the fraction rounds, nothing more
}

// The German locale uses a comma as its decimal separator, yet the point must stay the separator
// and a comma must still end the number. EXPECT rather than ASSERT lets the last line restore the
// C locale even after a failure.
TEST(Conversions, DoNotDependOnTheProcessLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(ParseLenient("7.5"), 7.5);
    EXPECT_EQ(ParseLenient("7,5"), 7.0);
    EXPECT_EQ(FormatNumber(101.6), "101.6");
    std::setlocale(LC_ALL, "C");
}

// Rounding comes before the range check. 254.5 goes to the even 254 and -0.5 to 0, and both are
// kept. 255.5 goes to 256 and -0.6 to -1, and both are refused, as are NaN and the infinities.
TEST(ToByteRounded, RoundsHalfToEvenWithinZeroTo255) {
    const struct {
        double x;
        int byte;
    } cases[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},      {254.5, 254}, {-0.4, 0},
                 {-0.5, 0}, {255, 255}, {255.49, 255}, {0.51, 1},    {12, 12}};
    for (const auto& c : cases) EXPECT_EQ(ToByteRounded(c.x), c.byte) << c.x;
    for (double x : {255.5, 256.0, -0.6, -1.0, 1e300, kInf, -kInf, kNaN}) {
        EXPECT_THROW(ToByteRounded(x), OverflowError) << x;
    }
}

// -2147483648.5 rounds to the even -2147483648, the lowest int32, and is kept; 2147483647.5 rounds
// to the even 2147483648 and is refused.
TEST(ToLongRounded, RoundsHalfToEvenWithinTheSigned32BitRange) {
    const struct {
        double x;
        std::int32_t value;
    } cases[] = {{12.5, 12},
                 {13.5, 14},
                 {-2.5, -2},
                 {2147483647.0, 2147483647},
                 {-2147483648.5, -2147483647 - 1},
                 {65535, 65535}};
    for (const auto& c : cases) EXPECT_EQ(ToLongRounded(c.x), c.value) << c.x;
    for (double x : {2147483647.5, 2147483648.0, -2147483649.0, kInf, kNaN}) {
        EXPECT_THROW(ToLongRounded(x), OverflowError) << x;
    }
}

TEST(OverflowError, NamesTheValueOutOfRange) {
    try {
        ToByteRounded(256);
        FAIL();
    } catch (const OverflowError& error) {
        EXPECT_NE(std::string(error.what()).find("256"), std::string::npos) << error.what();
    }
}

// 0.1 + 0.2 is 0.30000000000000004 as a double, so 15 digits give 0.3; 1/3 keeps fifteen threes,
// and 1e20 is written out in full with no exponent.
TEST(FormatNumber, WritesPlainDecimalWithAtMost15SignificantDigits) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0, "0"},
        {255, "255"},
        {4294967295.0, "4294967295"},
        {4294967296.0, "4294967296"},
        {101.6, "101.6"},
        {2.23456789012, "2.23456789012"},
        {0.1 + 0.2, "0.3"},
        {1e20, "100000000000000000000"},
        {0.001, "0.001"},
        {4294967295.5, "4294967295.5"},
        {1.0 / 3, "0.333333333333333"},
        {-3, "-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.x), c.text) << c.x;
}

TEST(FormatNumber, WhatItWritesReadsBackAsTheSameNumber) {
    for (double x : {0.0, 1.5, 101.6, 2.23456789012, 4294967295.0, 65535.0, 0.001}) {
        EXPECT_EQ(ParseLenient(FormatNumber(x)), x) << x;
    }
}

// Rounding the largest doubles to 15 digits would give 179769313486232 followed by zeros, which is
// above the largest double and would read back as infinity. Every case here instead keeps
// 179769313486231.
TEST(FormatNumber, NextToTheLargestDoubleWritesDigitsThatReadBackAsAFiniteNumber) {
    constexpr double kMax = std::numeric_limits<double>::max();
    double firstRoundingUp = 1.797693134862315e308;  // the first double whose 15 digits round up
    // Steps down from the literal while the next lower double still reaches it, leaving the lowest
    // double at or above 1.797693134862315e308.
    while (std::nextafter(firstRoundingUp, 0.0) >= 1.797693134862315e308) {
        firstRoundingUp = std::nextafter(firstRoundingUp, 0.0);
    }
    const std::string top = "179769313486231" + std::string(294, '0');
    const struct {
        double x;
        std::string text;
    } cases[] = {
        {kMax, top},
        {-kMax, "-" + top},
        {firstRoundingUp, top},
        {std::nextafter(firstRoundingUp, 0.0), top},
        {1.79769313486231e308, top},
        {1.7976931348623e308, "17976931348623" + std::string(295, '0')},
        {-1.797693134862315e308, "-" + top},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatNumber(c.x), c.text) << c.x;
        EXPECT_TRUE(std::isfinite(ParseLenient(c.text))) << c.x;
    }
}

// Every finite double, sampled across all exponents and signs: the text reads back as a
// finite number within the 15 digits, and writing that number again gives the same text.
TEST(FormatNumber, WhatItWritesReadsBackForEveryFiniteDouble) {
    // Exponents run only to 2046, because 2047 encodes the infinities and NaN; exponent 0 with
    // these mantissas covers both zeros and subnormals. Each text must read back within a relative
    // 1e-14 and must format to the same text again.
    for (std::uint64_t sign : {0ULL, 1ULL << 63}) {
        for (std::uint64_t exponent = 0; exponent <= 2046; ++exponent) {
            for (std::uint64_t mantissa :
                 {0x0ULL, 0x1ULL, 0x8000000000000ULL, 0x5555555555555ULL, 0xFFFFFFFFFFFFFULL}) {
                const double x = std::bit_cast<double>(sign | exponent << 52 | mantissa);
                const std::string text = FormatNumber(x);
                const double back = ParseLenient(text);
                ASSERT_TRUE(std::isfinite(back)) << x << " wrote " << text;
                EXPECT_LE(std::fabs(back - x), std::fabs(x) * 1e-14) << x << " wrote " << text;
                EXPECT_EQ(FormatNumber(back), text) << x;
            }
        }
    }
}

// Width counts UTF-8 characters, so the three-byte character needs only two zeros. Text longer
// than the width throws instead of being cut, and widths of 256 or below 0 throw even for empty
// text.
TEST(PadLeftZeros, FillsToWidthAndRefusesTextsLongerThanIt) {
    EXPECT_EQ(PadLeftZeros("1", 10), "0000000001");
    EXPECT_EQ(PadLeftZeros("255", 3), "255");
    EXPECT_EQ(PadLeftZeros("4294967295", 10), "4294967295");
    EXPECT_EQ(PadLeftZeros("", 5), "00000");
    EXPECT_EQ(PadLeftZeros("\xE5\x8D\xA1", 3), "00\xE5\x8D\xA1");  // counts characters, not bytes
    EXPECT_THROW(PadLeftZeros("12345678901", 10), OverflowError);
    EXPECT_THROW(PadLeftZeros("", 256), OverflowError);
    EXPECT_THROW(PadLeftZeros("1", -1), OverflowError);
}

}  // namespace
}  // namespace vorn
