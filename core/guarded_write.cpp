/*
 * Wraps MF_Write with the write register. ConfirmWrite looks up the identifier's last successful
 * write and asks the user only when there is one. WriteAndRecord sends the write, reads the tag
 * back when asked, then records the result. When recording fails, a failed write is thrown inside
 * RecordNotCommittedError; a successful one is returned, so the caller still handles the success.
 */
#include "guarded_write.h"

#include <array>
#include <chrono>
#include <optional>

#include "operation_errors.h"
#include "register_errors.h"

namespace vorn {
namespace {

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What ends a write whose MF_Write returned a failure status.
std::exception_ptr FailureOf(std::int32_t status) {
    // Only 16-bit statuses become WriteFailedError: 40000 gives StatusRangeError, while -5 gives
    // WriteFailedError(-5).
    if (status < -32768 || status > 32767) {
        return std::make_exception_ptr(StatusRangeError("MF_Write", status));
    }
    return std::make_exception_ptr(WriteFailedError(static_cast<std::int16_t>(status)));
}

}  // namespace

bool ConfirmWrite(CardWindow& window, const WriteOptions& options, const WriteAttempt& attempt) {
    // Without a register there is nothing to look up, so the write goes ahead unasked.
    if (!options.writeRegister) return true;
    std::optional<std::int64_t> last;
    try {
        last = options.writeRegister->LastSuccessfulWrite(attempt.id);
    } catch (const RegisterError& error) {
        // Rewrapped so the caller knows the register failed before anything was sent.
        throw RegisterUnavailableError(error);
    }
    // With no earlier write the user is not asked.
    return !last || window.ConfirmRewrite(attempt.id, *last);
}

std::exception_ptr WriteAndRecord(ReaderLibrary& library, const WriteOptions& options,
                                  const WriteAttempt& attempt, std::uint8_t* snr,
                                  std::uint8_t* data) {
    WriteRecord record;
    record.tagType = attempt.tagType;
    record.locked = attempt.locked;
    record.view = attempt.view;
    record.id = attempt.id;
    record.writeStatus = library.MF_Write(0, 1, 1, snr, data);
    // The time is taken after MF_Write returns.
    record.timeUtcMs = NowUtcMs();

    std::exception_ptr outcome;
    if (record.writeStatus != 0) {
        outcome = FailureOf(record.writeStatus);
    } else if (options.verify) {
        // Buffers of its own, so that the buzzer gets the same buffer as without the read-back.
        std::array<std::uint8_t, kSnrBufferSize> readSnr{};
        std::array<std::uint8_t, kDataBufferSize> readData{};
        try {
            ReadBack readBack;
            readBack.status = library.MF_Getsnr(0, 0, readSnr.data(), readData.data());
            // The identifier is only filled from a read that succeeded: snr byte 0, then data
            // bytes 0 to 3.
            if (readBack.status == 0) {
                readBack.id =
                    CardId{readSnr[0], readData[0], readData[1], readData[2], readData[3]};
            }
            record.readBack = readBack;
            if (!record.Succeeded()) {
                outcome = std::make_exception_ptr(
                    NotVerifiedError(attempt.id, readBack, attempt.counting));
            }
        } catch (const std::exception&) {
            // MF_Getsnr could not be bound: the write is still recorded, as MF_Write reported it.
            outcome = std::current_exception();
        }
    }

    if (options.writeRegister) {
        try {
            options.writeRegister->Record(record);
        } catch (const RegisterError& error) {
            // Written means MF_Write returned 0 and the read-back, when on, confirmed it; advanced
            // additionally needs ADD 1 ticked.
            const bool written = !outcome;
            RecordNotCommittedError notCommitted(error, outcome, written,
                                                 written && attempt.counting);
            if (!written) throw notCommitted;
            return std::make_exception_ptr(notCommitted);
        }
    }
    // Reached with no register, or after the record was kept: a failure is thrown, and success
    // returns nothing.
    if (outcome) std::rethrow_exception(outcome);
    return nullptr;
}

}  // namespace vorn
