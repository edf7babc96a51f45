/*
 * Decodes UTF-8 by hand and sorts code points into blanks, controls and invisible characters.
 * VisibleText and the site-name check use this to show each unseen character as <U+XXXX> and each
 * stray byte as <0xXX>. Code builds both forms with one padding rule.
 */
#include "visible_text.h"

#include <initializer_list>
#include <utility>

namespace vorn::ui {
namespace {

bool InRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (const auto& [first, last] : ranges) {
        if (c >= first && c <= last) return true;
    }
    return false;
}

// Hex digits are written from the lowest up and padded with zeros to at least `digits`. For
// example, 0x9 with 2 digits gives "<0x09>", and 0x1F600 with 4 digits gives "<U+1F600>".
std::string Code(const char* prefix, std::uint32_t value, std::size_t digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (; value != 0 || hex.size() < digits; value >>= 4)
        hex.insert(hex.begin(), kHex[value & 0xF]);
    return std::string("<") + prefix + hex + ">";
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The lead byte is read before any bounds check, so callers pass at < text.size().
    const unsigned char lead = byte(0);
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 only code
    // points past U+10FFFF, so all of them get length 0.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The lead keeps only its payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Each length has a smallest code point it may carry, which rejects overlong forms: E0 80 80
    // decodes to 0, below 0x800. Surrogates are rejected as well.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

bool IsBlank(char32_t c) {
    return InRanges(c, {{0x09, 0x0D},
                        {0x20, 0x20},
                        {0x85, 0x85},
                        {0xA0, 0xA0},
                        {0x1680, 0x1680},
                        {0x2000, 0x200A},
                        {0x2028, 0x2029},
                        {0x202F, 0x202F},
                        {0x205F, 0x205F},
                        {0x3000, 0x3000}});
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsInvisible(char32_t c) {
    // Every blank but the plain space counts as invisible, so a no-break or ideographic space is
    // shown as its code.
    if (c != 0x20 && IsBlank(c)) return true;
    return InRanges(c,
                    {{0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
                     {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
                     {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
                     {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
                     {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
                     {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
                     {0xE0000, 0xE0FFF}});
}

std::string CharacterCode(char32_t c) { return Code("U+", c, 4); }

std::string ByteCode(unsigned char byte) { return Code("0x", byte, 2); }

std::string VisibleText(std::string_view text, std::size_t longest) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, at, c);
        const std::string piece = length == 0 ? ByteCode(static_cast<unsigned char>(text[at]))
                                  : IsControl(c) || IsInvisible(c) || c == 0xFFFD
                                      ? CharacterCode(c)
                                      : std::string(text.substr(at, length));
        // The test runs before a piece is added, so a code is never cut. The result may pass
        // `longest` by the three dots.
        if (shown.size() + piece.size() > longest) return shown + "...";
        shown += piece;
        // A bad byte advances by one, so decoding resumes at the next byte.
        at += length == 0 ? 1 : length;
    }
    return shown;
}

}  // namespace vorn::ui
