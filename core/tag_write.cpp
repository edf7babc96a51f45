#include "tag_write.h"

#include <array>
#include <chrono>

#include "operation_errors.h"
#include "register_errors.h"

namespace vorn {
namespace {

using SnrBuffer = std::array<std::uint8_t, kSnrBufferSize>;
using DataBuffer = std::array<std::uint8_t, kDataBufferSize>;

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The record MF_Write receives: write mode, then B4..B0.
void FillRecord(SnrBuffer& snr, const WriteIntent& intent) {
    snr[0] = static_cast<std::uint8_t>((intent.locked ? 1 : 0) +
                                       (intent.tagType == TagType::EM4305 ? 2 : 0));
    const CardId& id = intent.id;
    snr[1] = id.b4;
    snr[2] = id.b3;
    snr[3] = id.b2;
    snr[4] = id.b1;
    snr[5] = id.b0;
}

// Reads the tag back into its own buffers, so that the buzzer gets the same buffer as without
// the read-back. Empty when MF_Getsnr cannot be bound (`unbound` then holds why).
std::optional<ReadBack> ReadTagBack(ReaderLibrary& library, std::exception_ptr& unbound) {
    SnrBuffer snr{};
    DataBuffer data{};
    try {
        ReadBack readBack;
        readBack.status = library.MF_Getsnr(0, 0, snr.data(), data.data());
        if (readBack.status == 0) readBack.id = CardId{snr[0], data[0], data[1], data[2], data[3]};
        return readBack;
    } catch (const std::exception&) {
        unbound = std::current_exception();
        return std::nullopt;
    }
}

void Reached(const WriteOptions& options, WriteStep step) {
    if (options.reached) options.reached(step);
}

}  // namespace

TagWrite WriteTag(ReaderLibrary& library, const WriteOptions& options, WriteIntent& intent,
                  const std::function<bool(const EarlierWrite&)>& ask, bool counting) {
    TagWrite write;

    // 1. The attempt, on the disk before anything reaches the tag. An earlier write of the same
    //    credential that may be on a tag is asked about first; if another writer adds one while
    //    the user answers, that one is asked about too.
    std::optional<std::int64_t> attempt;
    if (options.writeRegister) {
        std::optional<std::int64_t> accepted;
        while (!attempt) {
            intent.timeUtcMs = NowUtcMs();
            Reservation reservation;
            try {
                reservation = options.writeRegister->Reserve(intent, accepted);
            } catch (const RegisterError& error) {
                throw RegisterUnavailableError(error);
            }
            attempt = reservation.attempt;
            if (attempt) break;
            if (!ask(*reservation.earlier)) return write;
            accepted = reservation.earlier->attempt;
        }
        Reached(options, WriteStep::AttemptCommitted);
    } else {
        intent.timeUtcMs = NowUtcMs();
    }

    // 2. MF_Write.
    SnrBuffer snr{};
    DataBuffer data{};
    FillRecord(snr, intent);
    write.sent = true;
    WriteOutcome& outcome = write.outcome;
    outcome.writeStatus = library.MF_Write(0, 1, 1, snr.data(), data.data());

    // 3. The read-back, when asked, unless the tag plainly refused the write: a status outside
    //    16 bits cannot tell, so the tag is read to find out.
    std::exception_ptr readBackUnbound;
    if (options.verify && !outcome.Refused()) {
        outcome.readBack = ReadTagBack(library, readBackUnbound);
    }
    Reached(options, WriteStep::Written);
    if (outcome.Refused()) {
        write.failure = std::make_exception_ptr(
            WriteFailedError(static_cast<std::int16_t>(outcome.writeStatus)));
    } else if (outcome.writeStatus != 0) {
        write.failure = std::make_exception_ptr(StatusRangeError("MF_Write", outcome.writeStatus));
    } else if (outcome.readBack && !outcome.Succeeded(intent.id)) {
        write.failure =
            std::make_exception_ptr(NotVerifiedError(intent.id, *outcome.readBack, counting));
    } else if (readBackUnbound) {
        // MF_Getsnr could not be bound: the write is recorded as MF_Write reported it.
        write.failure = readBackUnbound;
    }

    // 4. The outcome. One that cannot be committed leaves the attempt not known, which the next
    //    write of this credential asks about; the tag's own outcome is still reported.
    if (attempt) {
        try {
            options.writeRegister->Complete(*attempt, outcome);
            Reached(options, WriteStep::OutcomeCommitted);
        } catch (const RegisterError& error) {
            write.notCommitted = error;
        }
    }
    if (write.failure) return write;

    // 5. The buzzer, after a good write only.
    try {
        const std::int32_t status = library.ControlBuzzer(1, 1, data.data());
        if (status < -32768 || status > 32767) throw StatusRangeError("ControlBuzzer", status);
    } catch (const std::exception&) {
        write.buzzerError = std::current_exception();
    }
    return write;
}

}  // namespace vorn
