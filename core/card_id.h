// The 40-bit identifier and the algorithms between it and the four field texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

struct CardId {
    std::uint8_t b4 = 0;  // version or customer byte
    std::uint8_t b3 = 0;  // B3..B0: the 32-bit number, most significant first
    std::uint8_t b2 = 0;
    std::uint8_t b1 = 0;
    std::uint8_t b0 = 0;

    double Number() const { return ((b3 * 256.0 + b2) * 256.0 + b1) * 256.0 + b0; }
    std::int32_t LowPart() const { return b1 * 256 + b0; }
    bool operator==(const CardId&) const = default;
};

inline constexpr int kWidthB4 = 3;
inline constexpr int kWidthB3B0 = 10;
inline constexpr int kWidthB2 = 3;
inline constexpr int kWidthB1B0 = 5;

// B3, B2, B1, B0 of a WG34 number; throws OverflowError at the first byte out of range.
std::array<std::uint8_t, 4> SplitWG34(double n);

// B1 and B0 of a WG26 low part; throws OverflowError when v is outside 0..65535.
std::array<std::uint8_t, 2> SplitWG26Low(std::int32_t v);

}  // namespace vorn
