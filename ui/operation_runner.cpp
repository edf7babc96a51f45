#include "operation_runner.h"

#include <exception>

#include "messages.h"

namespace vorn::ui {

std::optional<std::string> RunOperation(const Operation& operation, CardWindow& window,
                                        ReaderLibrary& library, CardNumberState& state,
                                        Edition edition) {
    try {
        operation(window, library, state);
        return std::nullopt;
    } catch (const std::exception& error) {
        return ErrorMessage(error, edition);
    }
}

}  // namespace vorn::ui
