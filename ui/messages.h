// What the window tells the user when an operation ends with an error, in its edition's language.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "frm_rw_layout.h"

namespace vorn::ui {

// What the operation was, so that the message can say what became of the tag and the number.
struct OperationContext {
    bool write = false;
    bool addOne = false;  // ADD 1 was ticked for this write
};

// A field's text as a message quotes it: every character that cannot be seen, or looks like
// another (controls, DEL, format characters such as direction marks and zero-width spaces,
// spaces other than the plain one, the soft hyphen), is shown by its code as <U+000D>, and a
// byte that is not UTF-8 as <0xFF>. Longer than `longest` bytes, it is cut at a whole
// character or code and ends in "...".
std::string VisibleText(std::string_view text, std::size_t longest);

std::string ErrorMessage(const std::exception& error, Edition edition,
                         OperationContext context = {});

}  // namespace vorn::ui
