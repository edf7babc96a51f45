// The write with the register and the read-back: what is sent, asked, recorded and reported.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "card_operations.h"
#include "fakes.h"
#include "operation_errors.h"
#include "register_errors.h"

namespace vorn {
namespace {

using testing::FakeRegister;
using testing::FakeWindow;
using testing::RecordingReader;
using Calls = std::vector<std::string>;

// The window writes 001 / 0012345678 in WG34 with ADD 1 ticked.
constexpr CardId kId{1, 0, 0xBC, 0x61, 0x4E};

// 12345678 is 0xBC614E, so with B4 set to 1 these texts give kId. Ticking ADD 1 makes a successful
// write advance the number to 0012345679.
FakeWindow SeriesWindow() {
    FakeWindow window;
    window.texts[TextBox::txtIDB4] = "001";
    window.texts[TextBox::txtIDB3B0] = "0012345678";
    window.toggles[Toggle::chkIDADD1] = true;
    return window;
}

// Only ID, time and status are set; the other fields keep their defaults.
WriteRecord Written(CardId id, std::int64_t time, std::int32_t status = 0) {
    WriteRecord record;
    record.id = id;
    record.timeUtcMs = time;
    record.writeStatus = status;
    return record;
}

// Wall-clock milliseconds since the epoch, read on both sides of a write to bracket the time it
// records.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Fresh fakes for each case, with the options pointing the write at this rig's register.
struct Rig {
    FakeWindow window = SeriesWindow();
    RecordingReader reader;
    FakeRegister reg;
    CardNumberState state;
    WriteOptions options{&reg, false};

    // Runs the write; returns what it threw, or nothing.
    std::exception_ptr Write() {
        // Catches everything, so a test can inspect the fakes after a throw as well as after
        // success.
        try {
            WriteCardNumber(window, reader, state, options);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

// The error of that type that was thrown, if it was one.
template <typename Error>
std::optional<Error> As(const std::exception_ptr& thrown) {
    // A null pointer skips the rethrow, and an error of another type is caught and dropped, so
    // both give nullopt.
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

TEST(GuardedWrite, RecordsEverySentWriteWithItsOutcome) {
    struct Case {
        const char* name;
        bool lock, em4305, wg34;
        std::int32_t writeStatus;
        Calls calls;
        const char* numberAfter;
    };
    const Case cases[] = {
        {"written", false, false, true, 0, {"MF_Write", "ControlBuzzer"}, "0012345679"},
        {"locked EM4305 in WG26",
         true,
         true,
         false,
         0,
         {"MF_Write", "ControlBuzzer"},
         "0012345678"},
        {"refused by the tag", false, false, true, 3, {"MF_Write"}, "0012345678"},
        {"status outside 16 bits", false, false, true, -70000, {"MF_Write"}, "0012345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.window.toggles[Toggle::chkIDLOCK] = c.lock;
        s.window.toggles[Toggle::optIDEM4305] = c.em4305;
        s.window.toggles[Toggle::optIDWG34] = c.wg34;
        // 188 is 0xBC and 24910 is 0x614E, so the WG26 boxes describe the same kId as the WG34
        // number box.
        s.window.texts[TextBox::txtIDB2] = "188";
        s.window.texts[TextBox::txtIDB1B0] = "24910";
        s.reader.writeStatus = c.writeStatus;
        const std::int64_t before = NowMs();
        const std::exception_ptr thrown = s.Write();
        const std::int64_t after = NowMs();

        // The buzzer follows only a status-0 write, and only the unlocked WG34 success advances
        // txtIDB3B0.
        EXPECT_EQ(s.reader.Functions(), c.calls);
        EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], c.numberAfter);
        // Any nonzero status makes the write throw, including -70000, which lies outside 16 bits.
        // Even so, exactly one record is kept, with the status unchanged.
        EXPECT_EQ(thrown != nullptr, c.writeStatus != 0);
        ASSERT_EQ(s.reg.records.size(), 1u);
        const WriteRecord& record = s.reg.records[0];
        EXPECT_EQ(record.id, kId);
        EXPECT_EQ(record.writeStatus, c.writeStatus);
        EXPECT_EQ(record.locked, c.lock);
        EXPECT_EQ(record.tagType, c.em4305 ? TagType::EM4305 : TagType::T5577);
        EXPECT_EQ(record.view, c.wg34 ? View::WG34 : View::WG26);
        EXPECT_FALSE(record.readBack);
        // The record's time must fall between the two clock readings taken around the write.
        EXPECT_GE(record.timeUtcMs, before);
        EXPECT_LE(record.timeUtcMs, after);
    }
}

// With the options at their defaults the reader sees exactly the calls of a write without them.
TEST(GuardedWrite, TheRegisterAddsNoReaderCall) {
    // The plain write takes no options. The guarded one has a register whose only record differs
    // in its last byte, so nothing counts as a duplicate and nothing is asked.
    Rig plain;
    WriteCardNumber(plain.window, plain.reader, plain.state);
    Rig guarded;
    guarded.reg.records.push_back(Written(CardId{1, 0, 0, 0, 9}, 5));
    ASSERT_EQ(guarded.Write(), nullptr);

    ASSERT_EQ(guarded.reader.calls.size(), plain.reader.calls.size());
    // Buffers are compared byte by byte, so the register must not change anything that is sent.
    for (std::size_t i = 0; i < plain.reader.calls.size(); ++i) {
        EXPECT_EQ(guarded.reader.calls[i].function, plain.reader.calls[i].function);
        EXPECT_EQ(guarded.reader.calls[i].arguments, plain.reader.calls[i].arguments);
        EXPECT_EQ(guarded.reader.calls[i].snr, plain.reader.calls[i].snr);
        EXPECT_EQ(guarded.reader.calls[i].data, plain.reader.calls[i].data);
    }
    EXPECT_EQ(guarded.window.texts, plain.window.texts);
    EXPECT_TRUE(guarded.window.questions.empty());
}

// An earlier successful write of the same ID prompts one question: a yes writes as usual, and a no
// sends nothing and records nothing. An earlier failed write, or one with a different B4 byte, is
// no duplicate and is written without asking.
TEST(GuardedWrite, AsksBeforeWritingAnIdAgain) {
    struct Case {
        const char* name;
        std::vector<WriteRecord> before;
        bool answer;
        bool asked;
        Calls calls;
        const char* numberAfter;
    };
    const Case cases[] = {
        {"written before, yes",
         {Written(kId, 100), Written(kId, 200)},
         true,
         true,
         {"MF_Write", "ControlBuzzer"},
         "0012345679"},
        {"written before, no", {Written(kId, 200)}, false, true, {}, "0012345678"},
        {"only failed before",
         {Written(kId, 100, 3)},
         false,
         false,
         {"MF_Write", "ControlBuzzer"},
         "0012345679"},
        {"another version byte",
         {Written(CardId{2, 0, 0xBC, 0x61, 0x4E}, 100)},
         false,
         false,
         {"MF_Write", "ControlBuzzer"},
         "0012345679"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.reg.records = c.before;
        s.window.rewriteAnswer = c.answer;
        EXPECT_EQ(s.Write(), nullptr);

        ASSERT_EQ(s.window.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(s.window.questions[0].id, kId);
            EXPECT_EQ(s.window.questions[0].lastWriteUtcMs, 200) << "the last write is named";
        }
        EXPECT_EQ(s.reader.Functions(), c.calls);
        EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], c.numberAfter);
        // A record is added only when a write was sent.
        EXPECT_EQ(s.reg.records.size(), c.before.size() + (c.calls.empty() ? 0 : 1));
    }
}

// With verify on, the tag starts out holding 1 / 0,0,0,7. keepsWrites decides whether the write
// replaces that, and read status 1 means the read-back itself failed. Only a read-back equal to
// kId passes; any other result throws NotVerifiedError, skips the buzzer and leaves the number as
// it was.
TEST(GuardedWrite, ReadsBackBeforeTheBuzzerWhenAsked) {
    struct Case {
        const char* name;
        bool tagTakesIt;
        std::int32_t readStatus;
        bool verified;
    };
    const Case cases[] = {
        {"the tag holds it", true, 0, true},
        {"the tag kept its old ID", false, 0, false},
        {"no tag read back", true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.options.verify = true;
        s.reader.keepsWrites = c.tagTakesIt;
        s.reader.tagB4 = 1;
        s.reader.tagNumber = {0, 0, 0, 7};  // the tag's ID before the write
        s.reader.getsnrStatus = c.readStatus;
        const std::exception_ptr thrown = s.Write();

        ASSERT_EQ(s.reg.records.size(), 1u);
        const WriteRecord& record = s.reg.records[0];
        ASSERT_TRUE(record.readBack);
        EXPECT_EQ(record.readBack->status, c.readStatus);
        EXPECT_EQ(record.Succeeded(), c.verified);
        if (c.verified) {
            EXPECT_EQ(thrown, nullptr);
            EXPECT_EQ(s.reader.Functions(), (Calls{"MF_Write", "MF_Getsnr", "ControlBuzzer"}));
            EXPECT_EQ(s.reader.calls[2].dataAddress, s.reader.calls[0].dataAddress)
                << "the buzzer gets the write's buffer, as without the read-back";
            EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345679");
        } else {
            const auto error = As<NotVerifiedError>(thrown);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->written(), kId);
            if (c.readStatus == 0) {
                // The tag kept its old ID, so the read-back reports 1 / 0,0,0,7 rather than kId.
                EXPECT_EQ(error->readBack().id, (CardId{1, 0, 0, 0, 7}));
            }
            EXPECT_TRUE(error->counting());
            EXPECT_EQ(s.reader.Functions(), (Calls{"MF_Write", "MF_Getsnr"})) << "no buzzer";
            EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345678") << "not advanced";
        }
        // Only a verified write makes the next one a duplicate.
        EXPECT_EQ(s.reg.LastSuccessfulWrite(kId).has_value(), c.verified);
    }
}

// A register that fails its lookup stops the write before any reader call, and the error reports
// the register's problem and path as its cause.
TEST(GuardedWrite, ARegisterThatCannotBeOpenedSendsNothing) {
    Rig s;
    s.reg.lookUpFails = true;
    const auto error = As<RegisterUnavailableError>(s.Write());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause().problem(), RegisterProblem::NotARegister);
    EXPECT_EQ(error->cause().path(), "/r");
    EXPECT_TRUE(s.reader.calls.empty());
    EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345678");
}

// When the record cannot be saved, the error still says whether the tag was written and whether
// the number advanced, which needs both a write and ADD 1. A failed write's own error is carried
// along as the outcome, and the reader calls match those made without the failure.
TEST(GuardedWrite, ARecordThatCannotBeCommittedIsReportedWithTheWrite) {
    struct Case {
        const char* name;
        std::int32_t writeStatus;
        bool add1;
        bool written;
        Calls calls;
        const char* numberAfter;
    };
    const Case cases[] = {
        {"written and advanced", 0, true, true, {"MF_Write", "ControlBuzzer"}, "0012345679"},
        {"written, ADD 1 not ticked", 0, false, true, {"MF_Write", "ControlBuzzer"}, "0012345678"},
        {"write failed", 3, true, false, {"MF_Write"}, "0012345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.reg.recordFails = true;
        s.reader.writeStatus = c.writeStatus;
        s.window.toggles[Toggle::chkIDADD1] = c.add1;
        const auto error = As<RecordNotCommittedError>(s.Write());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->written(), c.written);
        EXPECT_EQ(error->advanced(), c.written && c.add1);
        EXPECT_EQ(error->cause().detail(), "disk full");
        EXPECT_EQ(As<WriteFailedError>(error->outcome()).has_value(), !c.written);
        EXPECT_EQ(s.reader.Functions(), c.calls);
        EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], c.numberAfter);
    }
}

}  // namespace
}  // namespace vorn
