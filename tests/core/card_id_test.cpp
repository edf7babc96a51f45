/*
 * Checks how card numbers split into Wiegand bytes. SplitWG34 takes a leniently parsed value and
 * gives four bytes, highest first, with half-to-even rounding reaching only the lowest byte.
 * SplitWG26Low gives two bytes for 0 to 65535, and out-of-range values throw OverflowError.
 */
#include "card_id.h"

#include <gtest/gtest.h>

#include "card_number.h"

namespace vorn {
namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

TEST(SplitWG34, GivesTheFourBytesMostSignificantFirst) {
    const struct {
        const char* text;
        Bytes4 bytes;
    } cases[] = {
        {"4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"0305419896", {0x12, 0x34, 0x56, 0x78}},
        {"16777216", {0x01, 0x00, 0x00, 0x00}},
        {"", {0, 0, 0, 0}},
        {"abc", {0, 0, 0, 0}},
        {"100.6", {0, 0, 0, 0x65}},  // a fraction reaches only B0
        {"1.5", {0, 0, 0, 2}},
        {"2.5", {0, 0, 0, 2}},
        {"256.5", {0, 0, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitWG34(ParseLenient(c.text)), c.bytes) << c.text;
}

// A fraction never carries out of B0: 255.5 would need B0 to round to 256, and 65791.5 is 0x100FF
// plus a half, so both throw. Negatives such as -0.4 throw even where rounding alone would give 0.
TEST(SplitWG34, RefusesNumbersOutOfRange) {
    for (const char* text :
         {"4294967296", "-1", "-0.4", "4294967295.5", "99999999999", "255.5", "65791.5"}) {
        EXPECT_THROW(SplitWG34(ParseLenient(text)), OverflowError) << text;
    }
}

TEST(SplitWG26Low, GivesB1AndB0WithinZeroTo65535) {
    EXPECT_EQ(SplitWG26Low(65535), (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
    EXPECT_EQ(SplitWG26Low(22136), (std::array<std::uint8_t, 2>{0x56, 0x78}));
    EXPECT_EQ(SplitWG26Low(0), (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_THROW(SplitWG26Low(65536), OverflowError);
    EXPECT_THROW(SplitWG26Low(-1), OverflowError);
}

}  // namespace
}  // namespace vorn
