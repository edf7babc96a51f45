/*
 * Drives ReadCardNumber against a fake window and a recording reader, and checks each visible
 * effect. A successful MF_Getsnr fills four text boxes and the CardNumberState, and a
 * ControlBuzzer call then signals the read. A non-zero status that fits in 16 bits throws
 * ReadFailedError and leaves the window and state as they were. A status outside 16 bits throws
 * StatusRangeError before anything is shown. An unbound reader function throws BindingError at the
 * point where that function is called.
 */
#include <gtest/gtest.h>

#include "card_operations.h"
#include "fakes.h"
#include "operation_errors.h"

namespace vorn {
namespace {

using testing::FakeWindow;
using testing::RecordingReader;

// status is what the fake MF_Getsnr returns, and b4 and number are the bytes it reports. texts
// holds the expected strings in the order txtIDB4, txtIDB3B0, txtIDB2, txtIDB1B0, and buzzes is
// the expected ControlBuzzer count.
struct ReadCase {
    std::int32_t status;
    std::uint8_t b4;
    std::array<std::uint8_t, 4> number;
    std::array<const char*, 4> texts;
    int buzzes;
};

class ReadCardNumberTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCardNumberTest, ShowsTheIdentifierInBothViews) {
    const ReadCase& c = GetParam();
    FakeWindow window;
    // Pre-filled so the test shows a read overwrites what the user typed, rather than only filling
    // empty boxes.
    window.texts[TextBox::txtIDB3B0] = "typed by the user";
    RecordingReader reader;
    reader.getsnrStatus = c.status;
    reader.tagB4 = c.b4;
    reader.tagNumber = c.number;
    CardNumberState state;

    ReadCardNumber(window, reader, state);

    EXPECT_EQ(window.texts[TextBox::txtIDB4], c.texts[0]);
    EXPECT_EQ(window.texts[TextBox::txtIDB3B0], c.texts[1]);
    EXPECT_EQ(window.texts[TextBox::txtIDB2], c.texts[2]);
    EXPECT_EQ(window.texts[TextBox::txtIDB1B0], c.texts[3]);
    // Each box is set exactly once, in this order.
    EXPECT_EQ(window.setOrder, (std::vector<TextBox>{TextBox::txtIDB4, TextBox::txtIDB3B0,
                                                     TextBox::txtIDB2, TextBox::txtIDB1B0}));
    EXPECT_EQ(window.toggleReads, 0) << "a read takes nothing from the window";
    ASSERT_EQ(reader.Count("ControlBuzzer"), c.buzzes);
    // The read is issued with arguments 0, 0 and an all-zero serial buffer.
    EXPECT_EQ(reader.calls[0].arguments, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(reader.calls[0].snr, (std::array<std::uint8_t, kSnrBufferSize>{}));
    if (c.buzzes) {
        EXPECT_EQ(reader.calls[1].arguments, (std::vector<std::uint8_t>{1, 1}));
        // The buzzer gets the same data buffer address the read used.
        EXPECT_EQ(reader.calls[1].dataAddress, reader.calls[0].dataAddress);
    }
}

// Worked example for the first case: bytes 12 34 56 78 give txtIDB3B0 = 0x12345678 = 305419896,
// padded to ten digits. txtIDB2 is the second byte, 0x34 = 52, padded to three. txtIDB1B0 is the
// low two bytes, 0x5678 = 22136, in five. b4 0x0A shows as 010.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCardNumberTest,
    ::testing::Values(
        ReadCase{0, 0x0A, {0x12, 0x34, 0x56, 0x78}, {"010", "0305419896", "052", "22136"}, 1},
        ReadCase{0, 0x00, {0, 0, 0, 0}, {"000", "0000000000", "000", "00000"}, 1},
        ReadCase{0, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF}, {"255", "4294967295", "255", "65535"}, 1}));

TEST(ReadCardNumber, FailedReadLeavesTheFieldsAndVariablesAlone) {
    // Every status here is non-zero and fits in 16 bits, including both extremes, so each one is a
    // plain read failure.
    for (std::int32_t status : {1, -1, 32767, -32768}) {
        FakeWindow window;
        window.texts[TextBox::txtIDB3B0] = "0000001234";  // the series in progress
        const auto before = window.texts;
        RecordingReader reader;
        reader.getsnrStatus = status;
        reader.tagB4 = 0x0A;
        reader.tagNumber = {0x12, 0x34, 0x56, 0x78};
        CardNumberState state;
        state.idB4 = 1;
        state.idB3B0 = state.idB3B0Base = 1233;
        state.idB2 = 2;
        state.idB1B0 = 3;
        try {
            ReadCardNumber(window, reader, state);
            // ADD_FAILURE instead of FAIL, so the checks below still run for this status and the
            // loop goes on.
            ADD_FAILURE() << status;
        } catch (const ReadFailedError& error) {
            EXPECT_EQ(error.status(), status);
        }
        EXPECT_EQ(window.texts, before) << status;
        EXPECT_TRUE(window.setOrder.empty());
        EXPECT_EQ(reader.Functions(), std::vector<std::string>{"MF_Getsnr"});
        EXPECT_EQ(state.idB4, 1);
        EXPECT_EQ(state.idB3B0, 1233);
        EXPECT_EQ(state.idB2, 2);
        EXPECT_EQ(state.idB1B0, 3);
    }
}

TEST(ReadCardNumber, KeepsTheValuesShownInTheWindowLevelVariables) {
    FakeWindow window;
    RecordingReader reader;
    reader.tagB4 = 0x0A;
    reader.tagNumber = {0x12, 0x34, 0x56, 0x78};
    CardNumberState state;
    state.idB3B0Base = 7;
    ReadCardNumber(window, reader, state);
    EXPECT_EQ(state.idB4, 0x0A);
    EXPECT_EQ(state.idB3B0, 305419896.0);
    EXPECT_EQ(state.idB2, 0x34);
    EXPECT_EQ(state.idB1B0, 22136);
    // idB3B0Base is set to 7 first, so a read that touched it would show here.
    EXPECT_EQ(state.idB3B0Base, 7) << "the add-one base belongs to the write";
}

TEST(ReadCardNumber, StatusOutsideSixteenBitsChangesNothing) {
    // 32768 and -32769 sit just outside the signed 16-bit range. FAIL ends the whole test at the
    // first status that does not throw.
    for (std::int32_t status : {32768, -32769, 70000, INT32_MIN}) {
        FakeWindow window;
        RecordingReader reader;
        reader.getsnrStatus = status;
        CardNumberState state;
        try {
            ReadCardNumber(window, reader, state);
            FAIL() << status;
        } catch (const StatusRangeError& error) {
            EXPECT_EQ(error.function(), "MF_Getsnr");
            EXPECT_EQ(error.status(), status);
        }
        EXPECT_TRUE(window.setOrder.empty());
        EXPECT_EQ(reader.Count("ControlBuzzer"), 0);
    }
}

TEST(ReadCardNumber, UnboundFunctionsEndTheReadWhereTheyAreCalled) {
    FakeWindow window;
    RecordingReader reader;
    // The fake reports only the named function as unbound. window and state carry over into the
    // second call below.
    reader.unbound = "MF_Getsnr";
    CardNumberState state;
    EXPECT_THROW(ReadCardNumber(window, reader, state), BindingError);
    EXPECT_TRUE(window.setOrder.empty());

    reader.unbound = "ControlBuzzer";
    reader.tagB4 = 9;
    EXPECT_THROW(ReadCardNumber(window, reader, state), BindingError);
    // The read got far enough to fill txtIDB4 from tag byte 9 before the unbound ControlBuzzer
    // threw.
    EXPECT_EQ(window.texts[TextBox::txtIDB4], "009") << "the fields are set before the buzzer";
}

}  // namespace
}  // namespace vorn
