/*
 * Drives WriteCardNumber against a FakeWindow and a RecordingReader to pin down what it sends and
 * how it updates the window. Each case builds the window from Inputs, runs one or two writes
 * sharing one CardNumberState, then compares the six-byte record given to MF_Write, the order of
 * reader calls, and the texts left in the boxes. The tests cover both the WG34 and WG26 splits of
 * the number, the add-one counter and its wrap-around, and refused fields. They also cover failed
 * writes and buzzer trouble, each of which must leave the window and state exactly as the code
 * promises.
 */
#include <gtest/gtest.h>

#include "card_operations.h"
#include "fakes.h"
#include "operation_errors.h"

namespace vorn {
namespace {

using testing::FakeWindow;
using testing::RecordingReader;
using Record = std::array<std::uint8_t, 6>;

// Defaults match the window as it opens: WG34 on, T5577, unlocked, no add-one, and number 1.
struct Inputs {
    bool lock = false;
    bool em4305 = false;
    bool wg34 = true;
    bool add1 = false;
    const char* b4 = "000";
    const char* b3b0 = "0000000001";
    const char* b2 = "000";
    const char* b1b0 = "00001";
};

// Maps each Inputs field to the toggle or text box of the same name, so a case only spells out
// what differs from the defaults.
FakeWindow WindowWith(const Inputs& in) {
    FakeWindow window;
    window.toggles = {{Toggle::chkIDLOCK, in.lock},
                      {Toggle::chkIDADD1, in.add1},
                      {Toggle::optIDEM4305, in.em4305},
                      {Toggle::optIDWG34, in.wg34}};
    window.texts = {{TextBox::txtIDB4, in.b4},
                    {TextBox::txtIDB3B0, in.b3b0},
                    {TextBox::txtIDB2, in.b2},
                    {TextBox::txtIDB1B0, in.b1b0}};
    return window;
}

// Returns the first six snr bytes of the first MF_Write call; if there was none, it records a
// failure and returns all zeros, so the comparison fails too.
Record SentRecord(const RecordingReader& reader) {
    for (const auto& call : reader.calls) {
        if (call.function == "MF_Write") {
            Record record;
            std::copy(call.snr.begin(), call.snr.begin() + 6, record.begin());
            return record;
        }
    }
    ADD_FAILURE() << "MF_Write was not called";
    return {};
}

// One parameterised case: the window inputs, the expected record, and the number boxes' texts
// after the write.
struct WriteCase {
    const char* name;
    Inputs in;
    Record record;
    const char* b3b0After;
    const char* b1b0After;
};

class WriteCardNumberTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteCardNumberTest, SendsTheRecordThenBuzzesThenCountsOn) {
    const WriteCase& c = GetParam();
    FakeWindow window = WindowWith(c.in);
    RecordingReader reader;
    CardNumberState state;

    WriteCardNumber(window, reader, state);

    // The record's first byte encodes the chip and lock choice, as the cases show: 0 for T5577
    // unlocked, 1 for T5577 locked, 2 for EM4305 unlocked, 3 for EM4305 locked.
    EXPECT_EQ(SentRecord(reader), c.record);
    // Exactly one write and then one buzz; ASSERT stops here so the indexing into calls below
    // stays in range.
    ASSERT_EQ(reader.Functions(), (std::vector<std::string>{"MF_Write", "ControlBuzzer"}));
    const auto& write = reader.calls[0];
    EXPECT_EQ(write.arguments, (std::vector<std::uint8_t>{0, 1, 1}));
    // Only the first six snr bytes carry the record; everything after them must be sent as zero.
    for (std::size_t i = 6; i < kSnrBufferSize; ++i) EXPECT_EQ(write.snr[i], 0) << i;
    EXPECT_EQ(write.data, (std::array<std::uint8_t, kDataBufferSize>{}));
    EXPECT_EQ(reader.calls[1].arguments, (std::vector<std::uint8_t>{1, 1}));
    // The buzzer is handed the same data buffer that the write used.
    EXPECT_EQ(reader.calls[1].dataAddress, write.dataAddress);

    EXPECT_EQ(window.texts[TextBox::txtIDB3B0], c.b3b0After);
    EXPECT_EQ(window.texts[TextBox::txtIDB1B0], c.b1b0After);
    EXPECT_EQ(window.texts[TextBox::txtIDB4], c.in.b4) << "a write never changes the version";
    EXPECT_EQ(window.texts[TextBox::txtIDB2], c.in.b2) << "the count does not carry into B2";
    // At most one box is set per write, namely the one the add-one advanced.
    EXPECT_LE(window.setOrder.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCardNumberTest,
    ::testing::Values(
        WriteCase{"AsTheWindowOpens", {}, {0, 0, 0, 0, 0, 1}, "0000000001", "00001"},
        WriteCase{"T5577WG34",
                  {.b4 = "10", .b3b0 = "0305419896"},
                  {0x00, 0x0A, 0x12, 0x34, 0x56, 0x78},
                  "0305419896",
                  "00001"},
        WriteCase{"EM4305LockedWG26",
                  {.lock = true,
                   .em4305 = true,
                   .wg34 = false,
                   .b4 = "1",
                   .b3b0 = "junk",
                   .b2 = "052",
                   .b1b0 = "22136"},
                  {0x03, 0x01, 0x00, 0x34, 0x56, 0x78},
                  "junk",
                  "22136"},
        WriteCase{"EM4305Unlocked", {.em4305 = true}, {2, 0, 0, 0, 0, 1}, "0000000001", "00001"},
        WriteCase{"T5577Locked", {.lock = true}, {1, 0, 0, 0, 0, 1}, "0000000001", "00001"},
        WriteCase{"WG34WrapsToOne",
                  {.add1 = true, .b3b0 = "4294967295"},
                  {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                  "0000000001",
                  "00001"},
        WriteCase{
            "WG34CountsOn", {.add1 = true, .b3b0 = "1"}, {0, 0, 0, 0, 0, 1}, "0000000002", "00001"},
        WriteCase{"WG26WrapsToOneAndLeavesB2",
                  {.wg34 = false, .add1 = true, .b2 = "007", .b1b0 = "65535"},
                  {0, 0, 0, 0x07, 0xFF, 0xFF},
                  "0000000001",
                  "00001"},
        WriteCase{"BlanksAroundTheDigits",
                  {.add1 = true, .b4 = " 12\t", .b3b0 = "\t258 "},
                  {0, 12, 0, 0, 1, 2},
                  "0000000259",
                  "00001"},
        WriteCase{"FullWidthDigitsCountOnInAscii",
                  {.wg34 = false,
                   .add1 = true,
                   .b4 = "\uFF10\uFF11",
                   .b2 = "\uFF15\uFF12",
                   .b1b0 = "\uFF12\uFF12\uFF11\uFF13\uFF16"},
                  {0, 1, 0, 0x34, 0x56, 0x78},
                  "0000000001",
                  "22137"},
        WriteCase{"ManyLeadingZeros",
                  {.b3b0 = "0000000000000000000004294967295"},
                  {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                  "0000000000000000000004294967295",
                  "00001"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same window and state serve both clicks, so the second write reads what the first one left
// in the box; with add-one, 255 then becomes 256, sent as 0x01 0x00.
TEST(WriteCardNumber, RepeatedClicksWriteConsecutiveNumbersOnlyWithAddOne) {
    const struct {
        Inputs in;
        Record first;
        Record second;
    } cases[] = {
        {{.add1 = true, .b3b0 = "1"}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}},
        {{.add1 = false, .b3b0 = "7"}, {0, 0, 0, 0, 0, 7}, {0, 0, 0, 0, 0, 7}},
        {{.wg34 = false, .add1 = true, .b1b0 = "255"}, {0, 0, 0, 0, 0, 255}, {0, 0, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        FakeWindow window = WindowWith(c.in);
        CardNumberState state;
        RecordingReader first, second;
        WriteCardNumber(window, first, state);
        WriteCardNumber(window, second, state);
        EXPECT_EQ(SentRecord(first), c.first) << c.in.b3b0;
        EXPECT_EQ(SentRecord(second), c.second) << c.in.b3b0;
    }
}

TEST(WriteCardNumber, FieldNotAWholeNumberInRangeSendsNothingAndChangesNothing) {
    // Far too many digits for any range must still be refused rather than overflow.
    const std::string hugeNumber(400, '9');
    // A paste cut to fit the text box: 245 zeros and the start of 0012345678 would read as 123.
    const std::string cutPaste = std::string(245, '0') + "0012345678";
    // The test expects a text exactly kTextBoxMaxLength long to be refused even when its digits
    // are in range, as well as the longer uncut one.
    const std::string cutPasteFits = cutPaste.substr(0, kTextBoxMaxLength);
    const struct {
        Inputs in;
        TextBox field;
    } cases[] = {
        // out of range
        {{.b4 = "256"}, TextBox::txtIDB4},
        {{.b4 = "256", .b3b0 = "abc"}, TextBox::txtIDB4},  // the version is checked first
        {{.add1 = true, .b3b0 = "4294967296"}, TextBox::txtIDB3B0},
        {{.b3b0 = hugeNumber.c_str()}, TextBox::txtIDB3B0},
        {{.b3b0 = cutPasteFits.c_str()}, TextBox::txtIDB3B0},
        {{.b3b0 = cutPaste.c_str()}, TextBox::txtIDB3B0},
        {{.wg34 = false, .add1 = true, .b2 = "256"}, TextBox::txtIDB2},
        {{.wg34 = false, .b2 = "256", .b1b0 = "65536"}, TextBox::txtIDB2},
        {{.wg34 = false, .add1 = true, .b1b0 = "65536"}, TextBox::txtIDB1B0},
        {{.wg34 = false, .b1b0 = "9999999999"}, TextBox::txtIDB1B0},
        // not a plain whole number: these used to be written as 0, 1, 12 or a rounded value
        {{.b4 = ""}, TextBox::txtIDB4},
        {{.b4 = "   "}, TextBox::txtIDB4},
        {{.b4 = "254.5"}, TextBox::txtIDB4},
        {{.b4 = "-0"}, TextBox::txtIDB4},
        {{.b4 = "+5"}, TextBox::txtIDB4},
        {{.b4 = "12abc"}, TextBox::txtIDB4},
        {{.add1 = true, .b3b0 = "1.5"}, TextBox::txtIDB3B0},
        {{.b3b0 = "7."}, TextBox::txtIDB3B0},
        {{.b3b0 = "abc"}, TextBox::txtIDB3B0},
        {{.b3b0 = "nan"}, TextBox::txtIDB3B0},
        {{.b3b0 = "0x10"}, TextBox::txtIDB3B0},
        {{.b3b0 = "12 345"}, TextBox::txtIDB3B0},
        {{.b3b0 = "1,000"}, TextBox::txtIDB3B0},
        {{.b3b0 = "1e309"}, TextBox::txtIDB3B0},
        {{.b3b0 = "\u200E\u200F42"}, TextBox::txtIDB3B0},  // direction marks
        {{.b3b0 = "42\u00A0"}, TextBox::txtIDB3B0},        // no-break space
        {{.b3b0 = "4\n2"}, TextBox::txtIDB3B0},
        {{.b3b0 = "\u0664\u0662"}, TextBox::txtIDB3B0},        // Arabic-Indic digits
        {{.b3b0 = "\uFF11\uFF0E\uFF15"}, TextBox::txtIDB3B0},  // full-width 1.5
        {{.b3b0 = "\xEF\xBC"}, TextBox::txtIDB3B0},            // cut UTF-8
        {{.wg34 = false, .b2 = "5-"}, TextBox::txtIDB2},
        {{.wg34 = false, .add1 = true, .b1b0 = "12.5"}, TextBox::txtIDB1B0},
        {{.wg34 = false, .b1b0 = "-1"}, TextBox::txtIDB1B0},
    };
    for (const auto& c : cases) {
        FakeWindow window = WindowWith(c.in);
        const auto before = window.texts;
        RecordingReader reader;
        // State is preset to values no case would parse, so any write to it by a refused attempt
        // shows up below.
        CardNumberState state;
        state.idB4 = 3;
        state.idB3B0 = state.idB3B0Base = 17;
        state.idB1B0 = 19;
        try {
            WriteCardNumber(window, reader, state);
            ADD_FAILURE() << "no error for " << c.in.b4 << " " << c.in.b3b0 << " " << c.in.b1b0;
        } catch (const FieldRangeError& error) {
            // The error names the first bad field in check order and carries that field's text
            // exactly as it stands in the window.
            EXPECT_EQ(error.field(), c.field) << window.texts[c.field];
            EXPECT_EQ(error.text(), window.texts[c.field]);
        }
        EXPECT_TRUE(reader.calls.empty());
        EXPECT_EQ(window.texts, before);
        EXPECT_TRUE(window.setOrder.empty());
        EXPECT_EQ(state.idB4, 3);
        EXPECT_EQ(state.idB3B0, 17);
        EXPECT_EQ(state.idB3B0Base, 17);
        EXPECT_EQ(state.idB1B0, 19);
    }
}

TEST(WriteCardNumber, FailedWriteIsReportedWithoutBuzzerOrAddOne) {
    for (std::int32_t status : {1, -1, 32767, 70000, -70000}) {
        FakeWindow window = WindowWith({.add1 = true, .b3b0 = "41"});
        RecordingReader reader;
        reader.writeStatus = status;
        CardNumberState state;
        // A status that fits in 16 bits is reported as a write failure carrying it; 70000 and
        // -70000 do not fit, so they raise StatusRangeError instead.
        if (status == static_cast<std::int16_t>(status)) {
            try {
                WriteCardNumber(window, reader, state);
                FAIL();
            } catch (const WriteFailedError& error) {
                EXPECT_EQ(error.status(), status);
            }
        } else {
            EXPECT_THROW(WriteCardNumber(window, reader, state), StatusRangeError);
        }
        // After a failed write no buzzer call follows and the box is not counted on.
        EXPECT_EQ(reader.Functions(), std::vector<std::string>{"MF_Write"}) << status;
        EXPECT_EQ(window.texts[TextBox::txtIDB3B0], "41") << "the next click writes 41 again";
    }
}

TEST(WriteCardNumber, BuzzerTroubleAfterASuccessfulWriteStillCountsOn) {
    {
        FakeWindow window = WindowWith({.add1 = true, .b3b0 = "41"});
        RecordingReader reader;
        reader.unbound = "ControlBuzzer";
        CardNumberState state;
        EXPECT_THROW(WriteCardNumber(window, reader, state), BindingError);
        EXPECT_EQ(window.texts[TextBox::txtIDB3B0], "0000000042");
    }
    {
        FakeWindow window = WindowWith({.wg34 = false, .add1 = true, .b1b0 = "41"});
        RecordingReader reader;
        // 99999 does not fit in 16 bits, so the buzzer call throws, yet B1B0 has already moved
        // from 41 to 42.
        reader.buzzerStatus = 99999;
        CardNumberState state;
        EXPECT_THROW(WriteCardNumber(window, reader, state), StatusRangeError);
        EXPECT_EQ(window.texts[TextBox::txtIDB1B0], "00042");
    }
    {
        FakeWindow window = WindowWith({.add1 = true, .b3b0 = "41"});
        RecordingReader reader;
        reader.buzzerStatus = 5;  // the buzzer's own status is not examined
        CardNumberState state;
        EXPECT_NO_THROW(WriteCardNumber(window, reader, state));
        EXPECT_EQ(window.texts[TextBox::txtIDB3B0], "0000000042");
    }
}

// If MF_Write cannot be bound, nothing is called and no box is set.
TEST(WriteCardNumber, UnboundWriteChangesNothing) {
    FakeWindow window = WindowWith({.add1 = true});
    RecordingReader reader;
    reader.unbound = "MF_Write";
    CardNumberState state;
    EXPECT_THROW(WriteCardNumber(window, reader, state), BindingError);
    EXPECT_TRUE(reader.calls.empty());
    EXPECT_TRUE(window.setOrder.empty());
}

// idB3B0Base holds the number just written and idB3B0 the counted-on one: 99 and 100.
TEST(WriteCardNumber, KeepsWhatItParsedInTheWindowLevelVariables) {
    FakeWindow window = WindowWith({.add1 = true, .b4 = "7", .b3b0 = "99"});
    RecordingReader reader;
    CardNumberState state;
    WriteCardNumber(window, reader, state);
    EXPECT_EQ(state.idB4, 7);
    EXPECT_EQ(state.idB3B0Base, 99);
    EXPECT_EQ(state.idB3B0, 100);
}

}  // namespace
}  // namespace vorn
