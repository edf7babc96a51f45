// Text as a message shows it: every character that cannot be seen, or that looks like another,
// by its code, so that a user can tell "78" from "7<U+000D>8". One rule for every message and
// for what a site name may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::ui {

// The length of the UTF-8 sequence at text[at] and its code point in `c`; 0 when the bytes
// there are not well-formed UTF-8 (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c);

// Unicode's White_Space: what may stand around a name, typed or pasted.
bool IsBlank(char32_t c);
// C0 and C1 controls and DEL.
bool IsControl(char32_t c);
// What cannot be seen, or looks like something else: format characters and the other default
// ignorables, fillers, line and paragraph separators, and every space but the plain one.
bool IsInvisible(char32_t c);

// "<U+200B>" for a character, "<0xFF>" for a byte that is not UTF-8.
std::string CharacterCode(char32_t c);
std::string ByteCode(unsigned char byte);

// The text with every control, invisible character and U+FFFD as its code and every byte that
// is not UTF-8 as <0xXX>; cut between two codes, never inside one, to at most `longest` bytes
// followed by "...".
std::string VisibleText(std::string_view text, std::size_t longest);

}  // namespace vorn::ui
