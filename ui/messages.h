// What the window tells the user when an operation ends with an error, in its edition's language.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "frm_rw_layout.h"
#include "visible_text.h"

namespace vorn::ui {

// What the operation was, so that the message can say what became of the tag and the number.
struct OperationContext {
    bool write = false;
    bool addOne = false;  // ADD 1 was ticked for this write
};

std::string ErrorMessage(const std::exception& error, Edition edition,
                         OperationContext context = {});

}  // namespace vorn::ui
