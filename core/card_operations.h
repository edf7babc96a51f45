// The two operations behind the window's buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "card_window.h"
#include "reader_library.h"
#include "write_register.h"

namespace vorn {

// The window-level variables: the values last shown or parsed. Created zero with the window.
struct CardNumberState {
    std::uint8_t idB4 = 0;
    double idB3B0 = 0;
    std::uint8_t idB2 = 0;
    std::int32_t idB1B0 = 0;
    double idB3B0Base = 0;
};

// The points of a write at which a crash leaves a different trace in the register.
enum class WriteStep {
    AttemptCommitted,  // the attempt is on the disk, MF_Write not called yet
    Written,           // MF_Write returned (and the read-back, when on, is done)
    OutcomeCommitted,  // the outcome is on the disk, the buzzer not sounded yet
};

struct WriteOptions {
    WriteRegister* writeRegister = nullptr;  // nullptr: no register is kept
    bool verify = false;                     // read the tag back after MF_Write
    std::string site;                        // recorded with the write; duplicates are per site
    std::function<void(WriteStep)> reached;  // told at each step (the crash tests stop there)
};

// Reads the tag's identifier into all four fields and sounds the buzzer. When the reader
// reports a failure, the fields keep what they held.
// Throws ReadFailedError, StatusRangeError, BindingError.
void ReadCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state);

// Writes the identifier from the window to the tag, sounds the buzzer and, when asked,
// advances the number in use. Nothing is sent and nothing changes when a field in use is not
// a plain whole number in its range; nothing is advanced when the write fails.
// With a register, the attempt is committed before MF_Write and its outcome after it; a
// credential that may already be on a tag is written only when the user confirms it.
// Throws FieldRangeError, StatusRangeError, WriteFailedError, BindingError,
// RegisterUnavailableError, NotVerifiedError, RecordNotCommittedError.
void WriteCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state,
                     const WriteOptions& options = {});

}  // namespace vorn
