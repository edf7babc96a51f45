// Conversions between the window's number texts and the identifier bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {

// A conversion whose result is out of range. Ends the running operation.
class OverflowError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The number at the start of the text (blanks, sign, digits, fraction); 0 when there is none.
double ParseLenient(std::string_view text);
// Rounded half to even; outside 0..255 (or not finite) throws OverflowError.
std::uint8_t ToByteRounded(double x);
// Rounded half to even; outside the signed 32-bit range (or not finite) throws OverflowError.
std::int32_t ToLongRounded(double x);
// Plain decimal: whole values without a fraction, others with at most 15 significant digits.
std::string FormatNumber(double x);
// Zeros in front up to width characters; a text longer than width throws OverflowError.
std::string PadLeftZeros(std::string_view text, int width);

}  // namespace vorn
