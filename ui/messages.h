// What the window tells the user when an operation ends with an error, in its edition's language.
#pragma once

#include <exception>
#include <string>

#include "frm_rw_layout.h"

namespace vorn::ui {

std::string ErrorMessage(const std::exception& error, Edition edition);

}  // namespace vorn::ui
