// Runs a button's operation and turns whatever ended it early into a message for the user, so
// that no error ever ends the program.
#pragma once

#include <optional>
#include <string>

#include "card_operations.h"
#include "frm_rw_layout.h"

namespace vorn::ui {

enum class OperationKind { Read, Write };

// The message to show, or nothing when the operation succeeded.
std::optional<std::string> RunOperation(OperationKind kind, CardWindow& window,
                                        ReaderLibrary& library, CardNumberState& state,
                                        Edition edition);

}  // namespace vorn::ui
