#include "card_operations.h"

#include <array>
#include <chrono>
#include <exception>
#include <string>

#include "card_id.h"
#include "card_number.h"
#include "operation_errors.h"
#include "register_errors.h"
#include "whole_number.h"

namespace vorn {
namespace {

using SnrBuffer = std::array<std::uint8_t, kSnrBufferSize>;
using DataBuffer = std::array<std::uint8_t, kDataBufferSize>;

std::int16_t Narrow(const char* function, std::int32_t status) {
    if (status < -32768 || status > 32767) throw StatusRangeError(function, status);
    return static_cast<std::int16_t>(status);
}

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs a conversion of one field's text, naming the field if it is out of range.
template <typename Convert>
auto ConvertField(TextBox field, const std::string& text, Convert convert) {
    try {
        return convert();
    } catch (const OverflowError& error) {
        throw FieldRangeError(field, text, error.what());
    }
}

// The value of a field that must hold a plain whole number. Anything else, a fraction or a
// stray character above all, is refused rather than read leniently: a number written to a
// tag must be the number the user sees. So is a text that fills the box, which a paste may have
// cut short of the number the user meant.
double NumberFromField(const CardWindow& window, TextBox field) {
    const std::string text = window.Text(field);
    if (text.size() >= static_cast<std::size_t>(kTextBoxMaxLength)) {
        throw FieldRangeError(field, text, "the text fills the box and may have been cut", true);
    }
    const auto digits = PlainWholeNumber(text);
    if (!digits) throw FieldRangeError(field, text, "\"" + text + "\" is not a whole number");
    return ParseLenient(*digits);
}

// A field that holds one byte, as the write reads it.
std::uint8_t ByteFromField(const CardWindow& window, TextBox field) {
    const double value = NumberFromField(window, field);
    return ConvertField(field, window.Text(field), [&] { return ToByteRounded(value); });
}

void ShowCardId(CardWindow& window, const CardId& id) {
    window.SetText(TextBox::txtIDB4, PadLeftZeros(FormatNumber(id.b4), kWidthB4));
    window.SetText(TextBox::txtIDB3B0, PadLeftZeros(FormatNumber(id.Number()), kWidthB3B0));
    window.SetText(TextBox::txtIDB2, PadLeftZeros(FormatNumber(id.b2), kWidthB2));
    window.SetText(TextBox::txtIDB1B0, PadLeftZeros(FormatNumber(id.LowPart()), kWidthB1B0));
}

// What the window asks to write, with the record's bytes, once every field in use is checked.
struct CheckedFields {
    WriteIntent intent;
    double wg34 = 0;        // the WG34 number parsed, in that view
    std::int32_t low = 0;   // the WG26 low part parsed, in that view
    bool counting = false;  // ADD 1 is ticked
};

// Every field in use is checked before anything changes, so that a refused write leaves the
// window and its variables exactly as they were.
CheckedFields CheckFields(const CardWindow& window) {
    CheckedFields fields;
    WriteIntent& intent = fields.intent;
    intent.locked = window.Value(Toggle::chkIDLOCK);
    intent.tagType = window.Value(Toggle::optIDEM4305) ? TagType::EM4305 : TagType::T5577;
    intent.id.b4 = ByteFromField(window, TextBox::txtIDB4);
    if (window.Value(Toggle::optIDWG34)) {
        intent.view = View::WG34;
        fields.wg34 = NumberFromField(window, TextBox::txtIDB3B0);
        const auto bytes = ConvertField(TextBox::txtIDB3B0, window.Text(TextBox::txtIDB3B0),
                                        [&] { return SplitWG34(fields.wg34); });
        intent.id = CardId{intent.id.b4, bytes[0], bytes[1], bytes[2], bytes[3]};
    } else {
        // B3 stays 0: the WG26 view has no B3.
        intent.view = View::WG26;
        intent.id.b2 = ByteFromField(window, TextBox::txtIDB2);
        const double low = NumberFromField(window, TextBox::txtIDB1B0);
        const std::string lowText = window.Text(TextBox::txtIDB1B0);
        fields.low = ConvertField(TextBox::txtIDB1B0, lowText, [&] { return ToLongRounded(low); });
        const auto split =
            ConvertField(TextBox::txtIDB1B0, lowText, [&] { return SplitWG26Low(fields.low); });
        intent.id.b1 = split[0];
        intent.id.b0 = split[1];
    }
    fields.counting = window.Value(Toggle::chkIDADD1);
    return fields;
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

// The attempt, committed before anything reaches the tag. An earlier write of the same
// credential that may be on a tag is asked about first; if another writer adds one while the
// user answers, that one is asked about too. Nothing when the user declines.
std::optional<std::int64_t> ReserveAttempt(CardWindow& window, WriteRegister& reg,
                                           WriteIntent& intent) {
    std::optional<std::int64_t> accepted;
    for (;;) {
        intent.timeUtcMs = NowUtcMs();
        Reservation reservation;
        try {
            reservation = reg.Reserve(intent, accepted);
        } catch (const RegisterError& error) {
            throw RegisterUnavailableError(error);
        }
        if (reservation.attempt) return reservation.attempt;
        if (!window.ConfirmRewrite(intent, *reservation.earlier)) return std::nullopt;
        accepted = reservation.earlier->attempt;
    }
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

void ReadCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state) {
    SnrBuffer snr{};
    DataBuffer data{};
    const std::int16_t status =
        Narrow("MF_Getsnr", library.MF_Getsnr(0, 0, snr.data(), data.data()));
    // A failed read keeps what the fields hold: zeros there would become the next number written.
    if (status != 0) throw ReadFailedError(status);
    const CardId id{snr[0], data[0], data[1], data[2], data[3]};
    state.idB4 = id.b4;
    state.idB3B0 = id.Number();
    state.idB2 = id.b2;
    state.idB1B0 = id.LowPart();
    ShowCardId(window, id);
    Narrow("ControlBuzzer", library.ControlBuzzer(1, 1, data.data()));
}

void WriteCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state,
                     const WriteOptions& options) {
    // 1. Check the fields: a refused one sends nothing and changes nothing.
    CheckedFields fields = CheckFields(window);
    WriteIntent& intent = fields.intent;
    intent.site = options.site;

    // 2. The attempt: on the disk before anything reaches the tag. A "No" to the question leaves
    //    everything as it was, like a refused field.
    std::optional<std::int64_t> attempt;
    if (options.writeRegister) {
        attempt = ReserveAttempt(window, *options.writeRegister, intent);
        if (!attempt) return;
        Reached(options, WriteStep::AttemptCommitted);
    }
    state.idB4 = intent.id.b4;
    if (intent.view == View::WG34) {
        state.idB3B0 = fields.wg34;
        state.idB3B0Base = fields.wg34;
    } else {
        state.idB1B0 = fields.low;
    }

    // 3. MF_Write.
    SnrBuffer snr{};
    DataBuffer data{};
    FillRecord(snr, intent);
    WriteOutcome outcome;
    outcome.writeStatus = library.MF_Write(0, 1, 1, snr.data(), data.data());

    // 4. The read-back, when asked, unless the tag plainly refused the write: a status outside
    //    16 bits cannot tell, so the tag is read to find out.
    std::exception_ptr readBackUnbound;
    if (options.verify && !outcome.Refused()) {
        outcome.readBack = ReadTagBack(library, readBackUnbound);
    }
    Reached(options, WriteStep::Written);

    // What ends the write before the buzzer, if anything.
    std::exception_ptr failure;
    if (outcome.Refused()) {
        failure = std::make_exception_ptr(
            WriteFailedError(static_cast<std::int16_t>(outcome.writeStatus)));
    } else if (outcome.writeStatus != 0) {
        failure = std::make_exception_ptr(StatusRangeError("MF_Write", outcome.writeStatus));
    } else if (outcome.readBack && !outcome.Succeeded(intent.id)) {
        failure = std::make_exception_ptr(
            NotVerifiedError(intent.id, *outcome.readBack, fields.counting));
    } else if (readBackUnbound) {
        // MF_Getsnr could not be bound: the write is recorded as MF_Write reported it.
        failure = readBackUnbound;
    }

    // 5. The outcome. One that cannot be committed leaves the attempt not known, which the next
    //    write of this credential asks about; the tag's own outcome is still reported.
    std::optional<RegisterError> notCommitted;
    if (attempt) {
        try {
            options.writeRegister->Complete(*attempt, outcome);
            Reached(options, WriteStep::OutcomeCommitted);
        } catch (const RegisterError& error) {
            notCommitted = error;
        }
    }
    if (failure) {
        if (notCommitted) throw RecordNotCommittedError(*notCommitted, failure, false, false);
        std::rethrow_exception(failure);
    }

    // 6. The buzzer. One that cannot sound is reported after the advance: the tag is written.
    std::exception_ptr buzzerError;
    try {
        Narrow("ControlBuzzer", library.ControlBuzzer(1, 1, data.data()));
    } catch (const std::exception&) {
        buzzerError = std::current_exception();
    }

    // 7. The advance, counting from the number parsed in this write; both counters wrap to 1.
    if (fields.counting) {
        if (intent.view == View::WG34) {
            double next = state.idB3B0Base + 1;
            if (next > 4294967295.0) next = 1;
            state.idB3B0 = next;
            window.SetText(TextBox::txtIDB3B0, PadLeftZeros(FormatNumber(next), kWidthB3B0));
        } else {
            std::int32_t next = fields.low + 1;
            if (next > 65535) next = 1;
            state.idB1B0 = next;
            window.SetText(TextBox::txtIDB1B0, PadLeftZeros(FormatNumber(next), kWidthB1B0));
        }
    }
    if (notCommitted) throw RecordNotCommittedError(*notCommitted, nullptr, true, fields.counting);
    if (buzzerError) std::rethrow_exception(buzzerError);
}

}  // namespace vorn
