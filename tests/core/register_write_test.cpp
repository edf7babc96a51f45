// The write with the register and the read-back: what is sent, asked, recorded and reported,
// and in which order.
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

// With ADD 1 ticked, a successful write of 0012345678 should leave 0012345679 in txtIDB3B0. That
// is how the tests tell whether the number advanced.
FakeWindow SeriesWindow() {
    FakeWindow window;
    window.texts[TextBox::txtIDB4] = "001";
    window.texts[TextBox::txtIDB3B0] = "0012345678";
    window.toggles[Toggle::chkIDADD1] = true;
    return window;
}

// time is stored as timeUtcMs. The tests that need an order between earlier records pass distinct
// values, and the rest share 100.
WriteIntent Intent(CardId id, View view = View::WG34, std::string site = "",
                   std::int64_t time = 100) {
    WriteIntent intent;
    intent.id = id;
    intent.view = view;
    intent.site = std::move(site);
    intent.timeUtcMs = time;
    return intent;
}

// A readBack of nullopt stands for a write that was not read back.
WriteOutcome Outcome(std::int32_t status, std::optional<ReadBack> readBack = std::nullopt) {
    return WriteOutcome{status, readBack};
}

// Wall-clock milliseconds since the epoch, used as a lower bound for the time recorded on the
// intent.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each test builds a fresh Rig. options points at this rig's own register, and the remaining
// options start at false, empty and unset.
struct Rig {
    FakeWindow window = SeriesWindow();
    RecordingReader reader;
    FakeRegister reg;
    CardNumberState state;
    WriteOptions options{&reg, false, "", {}};

    // Runs the write; returns what it threw, or nothing.
    std::exception_ptr Write() {
        // Everything is caught, so a test can check the thrown type and still inspect window,
        // reader and register afterwards.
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
    // Rethrows the captured exception only to match it by type and returns a copy. Any other type,
    // or no exception at all, yields nullopt.
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// The match kind says which bytes agree. In WG34 the number B3..B0 must match and the version byte
// B4 is ignored. When either side is WG26, facility B2 and card B1B0 are compared, so B3 may
// differ. Example: 16777716 = 0x010001F4 differs from 000/00500 only in B3.
TEST(SameCredential, IsWhatADoorControllerReads) {
    const struct {
        const char* name;
        CardId now;
        View nowView;
        CardId earlier;
        View earlierView;
        std::optional<CredentialMatch> match;
    } cases[] = {
        {"the same ID", kId, View::WG34, kId, View::WG34, CredentialMatch::SameWg34Number},
        {"another version byte: WG34 ignores it", CardId{0, 0, 0xBC, 0x61, 0x4E}, View::WG34, kId,
         View::WG34, CredentialMatch::SameWg34Number},
        {"WG34 16777716 then WG26 000/00500: B3 is lost at a WG26 door", CardId{0, 0, 0, 1, 0xF4},
         View::WG26, CardId{0, 1, 0, 1, 0xF4}, View::WG34,
         CredentialMatch::SameWg26FacilityAndCard},
        {"the same the other way round", CardId{0, 1, 0, 1, 0xF4}, View::WG34,
         CardId{0, 0, 0, 1, 0xF4}, View::WG26, CredentialMatch::SameWg26FacilityAndCard},
        {"both WG26, versions differ", CardId{7, 0, 3, 0, 9}, View::WG26, CardId{8, 0, 3, 0, 9},
         View::WG26, CredentialMatch::SameWg34Number},
        {"B2..B0 the same, B3 not, both WG34", CardId{0, 1, 0, 1, 0xF4}, View::WG34,
         CardId{0, 2, 0, 1, 0xF4}, View::WG34, std::nullopt},
        {"another facility", CardId{0, 0, 4, 0, 9}, View::WG26, CardId{0, 0, 3, 0, 9}, View::WG26,
         std::nullopt},
        {"the next number", CardId{1, 0, 0xBC, 0x61, 0x4F}, View::WG34, kId, View::WG34,
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameCredential(c.now, c.nowView, c.earlier, c.earlierView), c.match) << c.name;
    }
}

// Possibly on a tag: a success, an attempt without an outcome, and a write that may have taken
// but could not be checked. Not: a refusal, or a read-back of another identifier.
TEST(RegisterWrite, AsksOnlyAboutEarlierWritesThatMayBeOnATag) {
    // A read-back that succeeded but returned an identifier other than kId, so the earlier write
    // is known not to be on that tag.
    const ReadBack readOther{0, CardId{1, 0, 0, 0, 7}};
    const struct {
        const char* name;
        std::optional<WriteOutcome> outcome;
        std::string site;
        bool asked;
    } cases[] = {
        {"written", Outcome(0), "", true},
        {"verified", Outcome(0, ReadBack{0, kId}), "", true},
        {"not known: no outcome", std::nullopt, "", true},
        {"MF_Write said 0, the read-back failed", Outcome(0, ReadBack{1, {}}), "", true},
        {"a status outside 16 bits", Outcome(70000), "", true},
        {"a status outside 16 bits, read back", Outcome(-70000, ReadBack{0, kId}), "", true},
        {"refused with a 16-bit status", Outcome(3), "", false},
        {"the read-back read another tag", Outcome(0, readOther), "", false},
        {"a status outside 16 bits, another tag read", Outcome(70000, readOther), "", false},
        {"written, in another site", Outcome(0), "Northgate", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        // The Rig writes kId in WG34, so this earlier record names the same credential unless its
        // site differs.
        s.reg.Add(Intent(kId, View::WG34, c.site), c.outcome);
        // A question answered with the window's default answer ends the write without an
        // exception.
        ASSERT_EQ(s.Write(), nullptr);
        ASSERT_EQ(s.window.questions.size(), c.asked ? 1u : 0u);
        // When asked, nothing reaches the reader at all. Otherwise it sees the normal MF_Write
        // followed by ControlBuzzer.
        EXPECT_EQ(s.reader.Functions(), c.asked ? Calls() : Calls({"MF_Write", "ControlBuzzer"}));
        if (c.asked) {
            const auto& earlier = s.window.questions[0].earlier;
            EXPECT_EQ(earlier.attempt, 1);
            EXPECT_EQ(earlier.outcome.has_value(), c.outcome.has_value());
            // Declining leaves the number unadvanced.
            EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345678") << "No leaves it";
        }
    }
}

TEST(RegisterWrite, TheAttemptIsOnRecordBeforeMF_WriteAndTheOutcomeAfter) {
    Rig s;
    s.options.verify = true;
    // keepsWrites makes the fake tag hold what was written, so the read-back returns kId.
    s.reader.keepsWrites = true;
    std::vector<std::string> timeline;
    // reached reports each step, and onWrite below marks the MF_Write itself, so timeline holds
    // the interleaving of the two.
    s.options.reached = [&](WriteStep step) {
        timeline.push_back(step == WriteStep::AttemptCommitted ? "attempt committed"
                           : step == WriteStep::Written        ? "written"
                                                               : "outcome committed");
    };
    s.reader.onWrite = [&] {
        // Runs inside MF_Write. At that moment the register must already hold the attempt, with no
        // outcome yet.
        ASSERT_EQ(s.reg.entries.size(), 1u) << "the attempt is recorded before MF_Write";
        EXPECT_FALSE(s.reg.entries[0].outcome) << "and has no outcome yet";
        timeline.push_back("MF_Write");
    };
    // Taken before the write, so the time stored on the intent must be at or after it.
    const std::int64_t before = NowMs();
    ASSERT_EQ(s.Write(), nullptr);

    EXPECT_EQ(timeline, (Calls{"attempt committed", "MF_Write", "written", "outcome committed"}));
    // With verify on, MF_Getsnr is the read-back that sits between the write and the buzzer.
    EXPECT_EQ(s.reader.Functions(), (Calls{"MF_Write", "MF_Getsnr", "ControlBuzzer"}));
    ASSERT_EQ(s.reg.entries.size(), 1u);
    const auto& entry = s.reg.entries[0];
    EXPECT_EQ(entry.intent.id, kId);
    EXPECT_GE(entry.intent.timeUtcMs, before);
    ASSERT_TRUE(entry.outcome);
    EXPECT_TRUE(entry.outcome->Succeeded(kId));
    EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345679");
}

TEST(RegisterWrite, RecordsEverySentWriteWithItsOutcome) {
    struct Case {
        const char* name;
        bool lock, em4305, wg34;
        const char* site;
        std::int32_t writeStatus;
        Calls calls;
        const char* numberAfter;
    };
    // Each case sets the lock, tag type and view toggles and the site. The intent must record all
    // four, and the outcome must record the write status.
    const Case cases[] = {
        {"written", false, false, true, "", 0, {"MF_Write", "ControlBuzzer"}, "0012345679"},
        {"locked EM4305 in WG26, at a site",
         true,
         true,
         false,
         "Northgate",
         0,
         {"MF_Write", "ControlBuzzer"},
         "0012345678"},
        {"refused by the tag", false, false, true, "", 3, {"MF_Write"}, "0012345678"},
        {"status outside 16 bits", false, false, true, "", -70000, {"MF_Write"}, "0012345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.window.toggles[Toggle::chkIDLOCK] = c.lock;
        s.window.toggles[Toggle::optIDEM4305] = c.em4305;
        s.window.toggles[Toggle::optIDWG34] = c.wg34;
        s.window.texts[TextBox::txtIDB2] = "188";
        // 188 = 0xBC and 24910 = 0x614E, the bytes kId holds, so the WG26 case writes the same
        // identifier as the WG34 ones.
        s.window.texts[TextBox::txtIDB1B0] = "24910";
        s.options.site = c.site;
        s.reader.writeStatus = c.writeStatus;
        const std::exception_ptr thrown = s.Write();

        EXPECT_EQ(s.reader.Functions(), c.calls);
        EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], c.numberAfter);
        // Any non-zero status, whether inside or outside 16 bits, makes the write throw.
        EXPECT_EQ(thrown != nullptr, c.writeStatus != 0);
        ASSERT_EQ(s.reg.entries.size(), 1u);
        const auto& entry = s.reg.entries[0];
        EXPECT_EQ(entry.intent.id, kId);
        EXPECT_EQ(entry.intent.site, c.site);
        EXPECT_EQ(entry.intent.locked, c.lock);
        EXPECT_EQ(entry.intent.tagType, c.em4305 ? TagType::EM4305 : TagType::T5577);
        EXPECT_EQ(entry.intent.view, c.wg34 ? View::WG34 : View::WG26);
        ASSERT_TRUE(entry.outcome);
        EXPECT_EQ(entry.outcome->writeStatus, c.writeStatus);
        // verify is off in the Rig, so no read-back is recorded.
        EXPECT_FALSE(entry.outcome->readBack);
    }
}

// With the options at their defaults the reader sees exactly the calls of a write without them.
TEST(RegisterWrite, TheRegisterAddsNoReaderCall) {
    Rig plain;
    // Called without options, so no register is involved. It is the baseline for the call-by-call
    // comparison.
    WriteCardNumber(plain.window, plain.reader, plain.state);
    Rig guarded;
    // A different identifier, so the register holds a record but nothing about it prompts a
    // question.
    guarded.reg.Add(Intent(CardId{1, 0, 0, 0, 9}), Outcome(0));
    ASSERT_EQ(guarded.Write(), nullptr);

    ASSERT_EQ(guarded.reader.calls.size(), plain.reader.calls.size());
    for (std::size_t i = 0; i < plain.reader.calls.size(); ++i) {
        EXPECT_EQ(guarded.reader.calls[i].function, plain.reader.calls[i].function);
        EXPECT_EQ(guarded.reader.calls[i].arguments, plain.reader.calls[i].arguments);
        EXPECT_EQ(guarded.reader.calls[i].snr, plain.reader.calls[i].snr);
        EXPECT_EQ(guarded.reader.calls[i].data, plain.reader.calls[i].data);
    }
    EXPECT_EQ(guarded.window.texts, plain.window.texts);
    EXPECT_TRUE(guarded.window.questions.empty());
}

TEST(RegisterWrite, AYesWritesOverTheEarlierWriteButNotOverOneAddedMeanwhile) {
    const struct {
        const char* name;
        bool answer;
        bool anotherDeskMeanwhile;  // another desk writes the same credential during the question
        std::size_t questions;
        Calls calls;
    } cases[] = {
        {"no", false, false, 1, {}},
        {"yes", true, false, 1, {"MF_Write", "ControlBuzzer"}},
        {"yes, then asked again about the new one", true, true, 2, {"MF_Write", "ControlBuzzer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        // Two records for the same credential. The question names the one with the later time,
        // 200.
        s.reg.Add(Intent(kId, View::WG34, "", 100), Outcome(0));
        s.reg.Add(Intent(kId, View::WG34, "", 200), Outcome(0));
        s.window.rewriteAnswer = c.answer;
        bool added = false;
        if (c.anotherDeskMeanwhile) {
            s.window.whileAsking = [&] {
                // The flag makes the other desk's record get added only once, during the first
                // question. The second question then sees it as the latest, with no outcome.
                if (!added) s.reg.Add(Intent(kId, View::WG34, "", 300), std::nullopt);
                added = true;
            };
        }
        EXPECT_EQ(s.Write(), nullptr);

        ASSERT_EQ(s.window.questions.size(), c.questions);
        EXPECT_EQ(s.window.questions[0].earlier.timeUtcMs, 200) << "the latest is named";
        if (c.questions == 2) {
            EXPECT_EQ(s.window.questions[1].earlier.timeUtcMs, 300);
            EXPECT_FALSE(s.window.questions[1].earlier.outcome);
        }
        EXPECT_EQ(s.reader.Functions(), c.calls);
        const std::size_t earlier = c.anotherDeskMeanwhile ? 3 : 2;
        // The register keeps every earlier record, and gains one new record only when a write was
        // sent.
        EXPECT_EQ(s.reg.entries.size(), earlier + (c.calls.empty() ? 0 : 1));
    }
}

TEST(RegisterWrite, ReadsBackBeforeTheBuzzerWhenAsked) {
    struct Case {
        const char* name;
        bool tagTakesIt;
        std::int32_t writeStatus;
        std::int32_t readStatus;
        bool verified;
    };
    const Case cases[] = {
        {"the tag holds it", true, 0, 0, true},
        {"the tag kept its old ID", false, 0, 0, false},
        {"no tag read back", true, 0, 1, false},
        {"a status outside 16 bits is read back too", false, 70000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        s.options.verify = true;
        // Without keepsWrites the tag keeps its old identifier {1, 0, 0, 0, 7}, so the read-back
        // disagrees with kId.
        s.reader.keepsWrites = c.tagTakesIt;
        s.reader.writeStatus = c.writeStatus;
        s.reader.tagB4 = 1;
        s.reader.tagNumber = {0, 0, 0, 7};  // the tag's ID before the write
        s.reader.getsnrStatus = c.readStatus;
        const std::exception_ptr thrown = s.Write();

        ASSERT_EQ(s.reg.entries.size(), 1u);
        const auto& outcome = s.reg.entries[0].outcome;
        // A read-back is recorded in every case, including when MF_Getsnr fails or the write
        // status is out of range.
        ASSERT_TRUE(outcome && outcome->readBack);
        EXPECT_EQ(outcome->readBack->status, c.readStatus);
        EXPECT_EQ(outcome->Succeeded(kId), c.verified);
        if (c.verified) {
            EXPECT_EQ(thrown, nullptr);
            EXPECT_EQ(s.reader.Functions(), (Calls{"MF_Write", "MF_Getsnr", "ControlBuzzer"}));
            // Index 2 is ControlBuzzer and index 0 is MF_Write. The read-back at index 1 does not
            // change which buffer the buzzer receives.
            EXPECT_EQ(s.reader.calls[2].dataAddress, s.reader.calls[0].dataAddress)
                << "the buzzer gets the write's buffer, as without the read-back";
            EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345679");
        } else {
            if (c.writeStatus == 0) {
                const auto error = As<NotVerifiedError>(thrown);
                ASSERT_TRUE(error);
                EXPECT_EQ(error->written(), kId);
                if (c.readStatus == 0) {
                    EXPECT_EQ(error->readBack().id, (CardId{1, 0, 0, 0, 7}));
                }
                EXPECT_TRUE(error->counting());
            } else {
                // An out-of-range write status is reported as a range error even though the
                // read-back was made.
                EXPECT_TRUE(As<StatusRangeError>(thrown));
            }
            EXPECT_EQ(s.reader.Functions(), (Calls{"MF_Write", "MF_Getsnr"})) << "no buzzer";
            EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345678") << "not advanced";
        }
    }
}

TEST(RegisterWrite, ARegisterThatCannotRecordTheAttemptSendsNothing) {
    Rig s;
    // The fake cannot reserve the attempt. Its error names problem NotARegister and the path "/r".
    s.reg.reserveFails = true;
    const auto error = As<RegisterUnavailableError>(s.Write());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause().problem(), RegisterProblem::NotARegister);
    EXPECT_EQ(error->cause().path(), "/r");
    // No reader call is made and the number stays unchanged, since no attempt could be recorded
    // first.
    EXPECT_TRUE(s.reader.calls.empty());
    EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], "0012345678");
}

// The attempt stays without an outcome, so the next write of the credential asks.
TEST(RegisterWrite, AnOutcomeThatCannotBeCommittedLeavesTheAttemptNotKnown) {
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
        // The fake fails when the outcome is completed, after the reader has already been used.
        s.reg.completeFails = true;
        s.reader.writeStatus = c.writeStatus;
        s.window.toggles[Toggle::chkIDADD1] = c.add1;
        const auto error = As<RecordNotCommittedError>(s.Write());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->written(), c.written);
        // advanced is true only when the tag was written and ADD 1 was ticked.
        EXPECT_EQ(error->advanced(), c.written && c.add1);
        EXPECT_EQ(error->cause().problem(), RegisterProblem::DiskFull);
        // outcome() holds a WriteFailedError exactly when the tag refused the write.
        EXPECT_EQ(As<WriteFailedError>(error->outcome()).has_value(), !c.written);
        EXPECT_EQ(s.reader.Functions(), c.calls);
        EXPECT_EQ(s.window.texts[TextBox::txtIDB3B0], c.numberAfter);

        // The same number again: asked about, even after a refusal, since its outcome is lost.
        s.reg.completeFails = false;
        // Puts back the number the failed run wrote, so the second write targets the same
        // credential as the attempt left without an outcome.
        s.window.texts[TextBox::txtIDB3B0] = "0012345678";
        EXPECT_EQ(s.Write(), nullptr);
        ASSERT_EQ(s.window.questions.size(), 1u);
        EXPECT_FALSE(s.window.questions[0].earlier.outcome);
    }
}

}  // namespace
}  // namespace vorn
