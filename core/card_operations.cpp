#include "card_operations.h"

#include <array>
#include <exception>
#include <string>

#include "card_id.h"
#include "card_number.h"
#include "operation_errors.h"
#include "register_errors.h"
#include "tag_write.h"
#include "whole_number.h"

namespace vorn {
namespace {

using SnrBuffer = std::array<std::uint8_t, kSnrBufferSize>;
using DataBuffer = std::array<std::uint8_t, kDataBufferSize>;

std::int16_t Narrow(const char* function, std::int32_t status) {
    if (status < -32768 || status > 32767) throw StatusRangeError(function, status);
    return static_cast<std::int16_t>(status);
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
    // Check the fields: a refused one sends nothing and changes nothing.
    CheckedFields fields = CheckFields(window);
    WriteIntent& intent = fields.intent;
    intent.site = options.site;

    // The attempt, MF_Write, the read-back, the outcome and the buzzer. A "No" to the question
    // about an earlier write leaves everything as it was, like a refused field.
    const TagWrite write = WriteTag(
        library, options, intent,
        [&](const EarlierWrite& earlier) { return window.ConfirmRewrite(intent, earlier); },
        fields.counting);
    if (!write.sent) return;
    state.idB4 = intent.id.b4;
    if (intent.view == View::WG34) {
        state.idB3B0 = fields.wg34;
        state.idB3B0Base = fields.wg34;
    } else {
        state.idB1B0 = fields.low;
    }
    if (write.failure) {
        if (write.notCommitted)
            throw RecordNotCommittedError(*write.notCommitted, write.failure, false, false);
        std::rethrow_exception(write.failure);
    }

    // The advance, counting from the number parsed in this write; both counters wrap to 1.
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
    // Reported after the advance: the tag is written.
    if (write.notCommitted)
        throw RecordNotCommittedError(*write.notCommitted, nullptr, true, fields.counting);
    if (write.buzzerError) std::rethrow_exception(write.buzzerError);
}

}  // namespace vorn
