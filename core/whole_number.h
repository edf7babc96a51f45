// What a field must hold before a write uses it: a plain whole number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The field's digits in ASCII when the text is blanks (spaces, tabs), then decimal digits only,
// then blanks; full-width digits count as their ASCII twins. Nothing otherwise: no sign,
// fraction, grouping, exponent, other scripts' digits or invisible characters.
std::optional<std::string> PlainWholeNumber(std::string_view text);

}  // namespace vorn
