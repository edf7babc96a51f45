// What the register and the read-back add around MF_Write: the duplicate look-up and question
// before it, the read-back and the record after it. None of it calls the reader library unless
// the read-back is on.
#pragma once

#include <cstdint>
#include <exception>

#include "card_window.h"
#include "reader_library.h"
#include "write_register.h"

namespace vorn {

struct WriteOptions {
    WriteRegister* writeRegister = nullptr;  // nullptr: no register is kept
    bool verify = false;                     // read the tag back after a successful write
};

// The write about to be sent, as the register records it.
struct WriteAttempt {
    TagType tagType = TagType::T5577;
    bool locked = false;
    View view = View::WG34;
    CardId id;
    bool counting = false;  // ADD 1 is ticked
};

// Before MF_Write: false when the identifier was written before and the user declined to write it
// again. Throws RegisterUnavailableError when the register cannot be used (nothing is sent then).
bool ConfirmWrite(CardWindow& window, const WriteOptions& options, const WriteAttempt& attempt);

// Calls MF_Write with the buffers, reads the tag back when asked and records the attempt.
// Throws what ends the write (WriteFailedError, StatusRangeError, NotVerifiedError, or a
// RecordNotCommittedError wrapping one of them). Returns a RecordNotCommittedError to report once
// the write's success has been handled (buzzer, advance), or nothing.
std::exception_ptr WriteAndRecord(ReaderLibrary& library, const WriteOptions& options,
                                  const WriteAttempt& attempt, std::uint8_t* snr,
                                  std::uint8_t* data);

}  // namespace vorn
