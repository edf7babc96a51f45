/*
 * Turns a field's text into ASCII digits by trimming spaces and tabs at both ends, then accepting
 * only ASCII or full-width digits and mapping each full-width one to its ASCII digit.
 */
#include "whole_number.h"

namespace vorn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// U+FF10..U+FF19, FULLWIDTH DIGIT ZERO..NINE, in UTF-8: EF BC 90..99.
bool IsFullWidthDigitAt(std::string_view text, std::size_t i) {
    // Checks that all three bytes exist before reading text[i + 2], so a cut sequence at the end
    // is rejected.
    return i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xBC' &&
           static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
           static_cast<unsigned char>(text[i + 2]) <= 0x99;
}

}  // namespace

std::optional<std::string> PlainWholeNumber(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;

    std::string digits;
    for (std::size_t i = begin; i < end;) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits += text[i];
            ++i;
        } else if (IsFullWidthDigitAt(text, i)) {
            // EF BC 93 gives '0' + 3, so '3'.
            digits += static_cast<char>('0' + (static_cast<unsigned char>(text[i + 2]) - 0x90));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    // Empty or all-blank text yields nothing.
    if (digits.empty()) return std::nullopt;
    return digits;
}

}  // namespace vorn
