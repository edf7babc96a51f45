// The two operations behind the window's buttons.
#pragma once

#include <cstdint>

#include "card_window.h"
#include "reader_library.h"

namespace vorn {

// The window-level variables: the values last shown or parsed. Created zero with the window.
struct CardNumberState {
    std::uint8_t idB4 = 0;
    double idB3B0 = 0;
    std::uint8_t idB2 = 0;
    std::int32_t idB1B0 = 0;
    double idB3B0Base = 0;
};

// Reads the tag's identifier into all four fields and sounds the buzzer. When the reader
// reports a failure, the fields keep what they held.
// Throws ReadFailedError, StatusRangeError, BindingError.
void ReadCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state);

// Writes the identifier from the window to the tag, sounds the buzzer and, when asked,
// advances the number in use. Nothing is sent and nothing changes when a field in use is not
// a plain whole number in its range; nothing is advanced when the write fails.
// Throws FieldRangeError, StatusRangeError, WriteFailedError, BindingError.
void WriteCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state);

}  // namespace vorn
