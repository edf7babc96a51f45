/*
 * Runs a read or a write against the window and turns any std::exception it throws into the
 * edition's error message; success gives no message.
 */
#include "operation_runner.h"

#include <exception>

#include "messages.h"

namespace vorn::ui {

std::optional<std::string> RunOperation(OperationKind kind, CardWindow& window,
                                        ReaderLibrary& library, CardNumberState& state,
                                        Edition edition) {
    // Read before the operation: what the message says about the number depends on it.
    const OperationContext context{kind == OperationKind::Write,
                                   kind == OperationKind::Write && window.Value(Toggle::chkIDADD1)};
    // Only exceptions derived from std::exception become messages; anything else leaves this
    // function.
    try {
        if (kind == OperationKind::Write) {
            WriteCardNumber(window, library, state);
        } else {
            ReadCardNumber(window, library, state);
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        return ErrorMessage(error, edition, context);
    }
}

}  // namespace vorn::ui
