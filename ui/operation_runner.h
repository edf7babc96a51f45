// Runs a button's operation and turns whatever ended it early into a message for the user, so
// that no error ever ends the program.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "card_operations.h"
#include "frm_rw_layout.h"

namespace vorn::ui {

using Operation = std::function<void(CardWindow&, ReaderLibrary&, CardNumberState&)>;

// The message to show, or nothing when the operation succeeded.
std::optional<std::string> RunOperation(const Operation& operation, CardWindow& window,
                                        ReaderLibrary& library, CardNumberState& state,
                                        Edition edition);

}  // namespace vorn::ui
