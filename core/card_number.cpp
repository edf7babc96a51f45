#include "card_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vorn {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Round half to even, independent of the floating-point environment's rounding mode.
double RoundHalfEven(double x) {
    const double low = std::floor(x);
    const double diff = x - low;  // exact for every finite double
    if (diff > 0.5) return low + 1;
    if (diff < 0.5) return low;
    return std::fmod(low, 2.0) == 0 ? low : low + 1;
}

double RoundedWithin(double x, double low, double high, const char* range) {
    const double rounded = std::isfinite(x) ? RoundHalfEven(x) : x;
    if (!(rounded >= low && rounded <= high)) {
        throw OverflowError(FormatNumber(x) + " is out of the range " + range);
    }
    return rounded;
}

std::size_t CountCharacters(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++count;  // continuation bytes belong to the character before
    }
    return count;
}

}  // namespace

double ParseLenient(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t intStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    const std::size_t intEnd = i;
    std::size_t end = intEnd;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        end = i;
    }
    const bool hasDigits = intEnd > intStart || end > intEnd + 1;
    if (!hasDigits) return 0.0;

    // from_chars is locale-independent and correctly rounded.
    std::string_view number = text.substr(intStart, end - intStart);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        bool wholePartNonZero = false;
        for (std::size_t k = intStart; k < intEnd; ++k) wholePartNonZero |= text[k] != '0';
        value = wholePartNonZero ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

std::uint8_t ToByteRounded(double x) {
    return static_cast<std::uint8_t>(RoundedWithin(x, 0, 255, "0 to 255"));
}

std::int32_t ToLongRounded(double x) {
    return static_cast<std::int32_t>(
        RoundedWithin(x, -2147483648.0, 2147483647.0, "-2147483648 to 2147483647"));
}

std::string FormatNumber(double x) {
    if (x == 0) return "0";
    if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "Infinity" : "-Infinity");

    // 15 significant digits in scientific form, then laid out as plain decimal.
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 14);
    double roundedValue = 0;
    if (std::from_chars(buffer, result.ptr, roundedValue).ec == std::errc::result_out_of_range) {
        // Next to the largest double, rounding up to 15 digits leaves the range of double and
        // the text would read back as infinity: cut the digits off instead of rounding.
        result =
            std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 16);
    }
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (IsDigit(c) && digits.size() < 15) digits += c;
    }
    int exponent = 0;
    const std::string_view exponentText = sci.substr(e + 1);
    std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = x < 0 ? "-" : "";
    const int pointAt = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (pointAt <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
    } else if (pointAt >= count) {
        out += digits + std::string(static_cast<std::size_t>(pointAt - count), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(pointAt)) + "." +
               digits.substr(static_cast<std::size_t>(pointAt));
    }
    return out;
}

std::string PadLeftZeros(std::string_view text, int width) {
    const long long count =
        static_cast<long long>(width) - static_cast<long long>(CountCharacters(text));
    if (count < 0 || count > 255) {
        throw OverflowError("\"" + std::string(text) + "\" does not fit in " +
                            std::to_string(width) + " digits");
    }
    return std::string(static_cast<std::size_t>(count), '0') + std::string(text);
}

}  // namespace vorn
