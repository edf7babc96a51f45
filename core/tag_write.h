// The write of one identifier to the tag on the reader, as one story: the attempt committed to
// the register, MF_Write, the read-back, the outcome committed, the buzzer. The window's write
// and the series job both tell it; what comes before (the fields) and after (the next number)
// is theirs.
#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "card_operations.h"
#include "write_register.h"

namespace vorn {

struct TagWrite {
    bool sent = false;  // MF_Write was called
    WriteOutcome outcome;
    // What ends the write before the buzzer: a refusal (WriteFailedError), a status outside 16
    // bits (StatusRangeError), a read-back of something else (NotVerifiedError), or MF_Getsnr
    // that cannot be bound (BindingError).
    std::exception_ptr failure;
    std::optional<RegisterError> notCommitted;  // the outcome could not be recorded
    std::exception_ptr buzzerError;             // ControlBuzzer failed after a good write
};

// `ask` is told about an earlier write of the same credential that may be on a tag: true to
// write all the same; false sends nothing (then `sent` is false). `counting` only shapes what a
// NotVerifiedError says. Throws RegisterUnavailableError when the attempt cannot be recorded:
// nothing was sent. intent.timeUtcMs is set here.
TagWrite WriteTag(ReaderLibrary& library, const WriteOptions& options, WriteIntent& intent,
                  const std::function<bool(const EarlierWrite&)>& ask, bool counting);

}  // namespace vorn
