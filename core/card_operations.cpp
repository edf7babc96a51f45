#include "card_operations.h"

#include <array>
#include <exception>
#include <string>

#include "card_id.h"
#include "card_number.h"
#include "operation_errors.h"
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
// tag must be the number the user sees.
double NumberFromField(const CardWindow& window, TextBox field) {
    const std::string text = window.Text(field);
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

// Hands the record to MF_Write and sounds the buzzer after a successful write. A buzzer that
// cannot be bound is returned, not thrown, so that the caller still counts on.
std::exception_ptr Transmit(ReaderLibrary& library, SnrBuffer& snr, DataBuffer& data) {
    const std::int16_t status =
        Narrow("MF_Write", library.MF_Write(0, 1, 1, snr.data(), data.data()));
    if (status != 0) throw WriteFailedError(status);
    try {
        Narrow("ControlBuzzer", library.ControlBuzzer(1, 1, data.data()));
    } catch (const std::exception&) {
        return std::current_exception();
    }
    return nullptr;
}

// A whole number in range always fits its field.
void ShowNextNumber(CardWindow& window, TextBox field, double next, int width) {
    window.SetText(field, PadLeftZeros(FormatNumber(next), width));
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

void WriteCardNumber(CardWindow& window, ReaderLibrary& library, CardNumberState& state) {
    SnrBuffer snr{};
    DataBuffer data{};
    snr[0] = window.Value(Toggle::chkIDLOCK) ? 1 : 0;
    if (window.Value(Toggle::optIDEM4305)) snr[0] += 2;

    // Every field in use is checked before anything changes, so that a refused write leaves
    // the window and its variables exactly as they were.
    const std::uint8_t b4 = ByteFromField(window, TextBox::txtIDB4);
    snr[1] = b4;

    std::exception_ptr buzzerError;
    if (window.Value(Toggle::optIDWG34)) {
        const double n = NumberFromField(window, TextBox::txtIDB3B0);
        const auto bytes = ConvertField(TextBox::txtIDB3B0, window.Text(TextBox::txtIDB3B0),
                                        [&] { return SplitWG34(n); });
        std::copy(bytes.begin(), bytes.end(), snr.begin() + 2);
        state.idB4 = b4;
        state.idB3B0 = n;
        state.idB3B0Base = n;

        buzzerError = Transmit(library, snr, data);
        if (window.Value(Toggle::chkIDADD1)) {
            double next = state.idB3B0Base + 1;
            if (next > 4294967295.0) next = 1;
            state.idB3B0 = next;
            ShowNextNumber(window, TextBox::txtIDB3B0, next, kWidthB3B0);
        }
    } else {
        // snr[2], B3, stays 0: the WG26 view has no B3.
        snr[3] = ByteFromField(window, TextBox::txtIDB2);
        const double low = NumberFromField(window, TextBox::txtIDB1B0);
        const std::string lowText = window.Text(TextBox::txtIDB1B0);
        const std::int32_t v =
            ConvertField(TextBox::txtIDB1B0, lowText, [&] { return ToLongRounded(low); });
        const auto split =
            ConvertField(TextBox::txtIDB1B0, lowText, [&] { return SplitWG26Low(v); });
        snr[4] = split[0];
        snr[5] = split[1];
        state.idB4 = b4;
        state.idB1B0 = v;

        buzzerError = Transmit(library, snr, data);
        if (window.Value(Toggle::chkIDADD1)) {
            std::int32_t next = v + 1;
            if (next > 65535) next = 1;
            state.idB1B0 = next;
            ShowNextNumber(window, TextBox::txtIDB1B0, next, kWidthB1B0);
        }
    }
    if (buzzerError) std::rethrow_exception(buzzerError);
}

}  // namespace vorn
