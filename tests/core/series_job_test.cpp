// The series job against a hand that lays tags on a fake reader and takes them off, by a script
// of what lies on the reader at each poll.
#include "series_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fakes.h"

namespace vorn {
namespace {

using testing::FakeRegister;

// A tag of the script: its identifier, and how many writes it refuses first.
struct ScriptTag {
    CardId id;
    int refusals = 0;
};

// What lies on the reader for the next polls: a tag of the script by its name, or nothing ("").
struct Lay {
    std::string tag;
    int polls;
};

class HandReader : public ReaderLibrary {
  public:
    std::map<std::string, ScriptTag> tags;
    std::vector<Lay> script;
    std::function<void()> scriptEnds;  // called once when the script runs out
    std::vector<CardId> written;       // every MF_Write that took, in order
    int writes = 0;
    int polls = 0;

    std::int32_t MF_Getsnr(std::uint8_t, std::uint8_t, std::uint8_t* snr,
                           std::uint8_t* data) override {
        // The read-back right after a write reads the same tag: the hand has not moved.
        if (!justWrote_) Advance();
        justWrote_ = false;
        ++polls;
        const ScriptTag* tag = Current();
        if (!tag) return 1;
        snr[0] = tag->id.b4;
        data[0] = tag->id.b3;
        data[1] = tag->id.b2;
        data[2] = tag->id.b1;
        data[3] = tag->id.b0;
        return 0;
    }
    std::int32_t MF_Write(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t* snr,
                          std::uint8_t*) override {
        ++writes;
        ScriptTag* tag = Current();
        if (!tag) return 1;
        if (tag->refusals > 0) {
            --tag->refusals;
            return 4;  // a refusal is not read back
        }
        justWrote_ = true;
        tag->id = CardId{snr[1], snr[2], snr[3], snr[4], snr[5]};
        written.push_back(tag->id);
        return 0;
    }
    std::int32_t ControlBuzzer(std::uint8_t, std::uint8_t, std::uint8_t*) override { return 0; }

  private:
    ScriptTag* Current() {
        if (step_ >= script.size() || script[step_].tag.empty()) return nullptr;
        return &tags.at(script[step_].tag);
    }
    void Advance() {
        if (step_ < script.size() && used_ < script[step_].polls) {
            ++used_;
            return;
        }
        if (step_ < script.size()) ++step_;
        used_ = 1;
        if (step_ >= script.size() && scriptEnds) {
            scriptEnds();
            scriptEnds = {};
        }
    }
    std::size_t step_ = 0;
    int used_ = 0;
    bool justWrote_ = false;
};

class RecordingObserver : public SeriesObserver {
  public:
    std::vector<SeriesPrompt> prompts;
    std::vector<SeriesRow> rows;
    std::vector<CardId> askedAbout;
    bool skip = true;
    std::function<void(SeriesPrompt)> onPrompt;

    void Prompt(SeriesPrompt prompt, const SeriesProgress&, const CardId&) override {
        if (prompts.empty() || prompts.back() != prompt) prompts.push_back(prompt);
        if (onPrompt) onPrompt(prompt);
    }
    void Row(const SeriesRow& row, const SeriesProgress&) override { rows.push_back(row); }
    bool SkipTakenNumber(const CardId& next, const EarlierWrite&) override {
        askedAbout.push_back(next);
        return skip;
    }
    std::vector<SeriesOutcome> Outcomes() const {
        std::vector<SeriesOutcome> outcomes;
        for (const auto& row : rows) outcomes.push_back(row.outcome);
        return outcomes;
    }
};

class FakeJobStore : public JobStore {
  public:
    std::vector<std::pair<std::uint32_t, JobState>> states;
    std::int64_t CreateJob(const SeriesSettings&) override { return 7; }
    void RecordJobState(std::int64_t job, std::uint32_t next, JobState state) override {
        EXPECT_EQ(job, 7);
        states.emplace_back(next, state);
    }
};

constexpr CardId Wg34(std::uint32_t n) {
    return CardId{0, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

struct Rig {
    HandReader reader;
    FakeRegister reg;
    FakeJobStore store;
    SeriesControl control;
    RecordingObserver observer;
    SeriesSettings settings;

    Rig() {
        settings.first = 1001;
        settings.count = 3;
        settings.verify = true;
        // Factory identifiers of blank tags, none of them in the register.
        for (const char* name : {"A", "B", "C", "D"}) {
            reader.tags[name] =
                ScriptTag{CardId{0xEE, 0, 0, 0, static_cast<std::uint8_t>(name[0])}};
        }
        reader.scriptEnds = [this] { control.Stop(); };
    }
    SeriesResult Run(SeriesProgress from = {}) {
        SeriesJob job{reader,   &reg,    &store,   7,
                      settings, control, observer, std::chrono::milliseconds(0)};
        return job.Run(from);
    }
};

TEST(SeriesRange, IsRefusedWhenItWouldWrapOrIsEmpty) {
    const struct {
        View view;
        std::uint32_t first, count;
        std::optional<RangeProblem> problem;
        std::uint64_t last;
    } cases[] = {
        {View::WG34, 12345001, 500, std::nullopt, 12345500},
        {View::WG34, 4294967295u, 1, std::nullopt, 4294967295u},
        {View::WG34, 4294967295u, 2, RangeProblem::PastTheEnd, 4294967296u},
        {View::WG34, 1, 4294967295u, std::nullopt, 4294967295u},
        {View::WG26, 65535, 1, std::nullopt, 65535},
        {View::WG26, 65000, 537, RangeProblem::PastTheEnd, 65535 + 1},
        {View::WG34, 7, 0, RangeProblem::NoTags, 7},
    };
    for (const auto& c : cases) {
        SeriesSettings settings;
        settings.view = c.view;
        settings.first = c.first;
        settings.count = c.count;
        EXPECT_EQ(CheckRange(settings), c.problem) << c.first << "+" << c.count;
        EXPECT_EQ(LastNumber(settings), c.last);
    }
    SeriesSettings wg26;
    wg26.view = View::WG26;
    wg26.version = 1;
    wg26.facility = 188;
    wg26.first = 24910;
    EXPECT_EQ(SeriesId(wg26, 1), (CardId{1, 0, 188, 0x61, 0x4F}));
}

// Each scenario: what the hand does, what gets written, and how the job ends.
TEST(SeriesJob, WritesEachTagLaidOnTheReaderOnce) {
    const struct {
        const char* name;
        std::vector<Lay> script;
        std::vector<std::uint32_t> written;
        std::vector<SeriesOutcome> outcomes;
        JobState end;
    } cases[] = {
        {"three tags laid and taken off",
         {{"", 2}, {"A", 3}, {"", 2}, {"B", 3}, {"", 2}, {"C", 3}, {"", 2}},
         {1001, 1002, 1003},
         {SeriesOutcome::Written, SeriesOutcome::Written, SeriesOutcome::Written},
         JobState::Done},
        {"a tag left on is written once",
         {{"A", 20}},
         {1001},
         {SeriesOutcome::Written},
         JobState::Stopped},
        {"the written tag laid again is not written again",
         {{"A", 3}, {"", 2}, {"A", 3}, {"", 2}, {"B", 3}, {"", 2}},
         {1001, 1002},
         {SeriesOutcome::Written, SeriesOutcome::AlreadyHeld, SeriesOutcome::Written},
         JobState::Stopped},
        {"one empty read is not yet a tag taken off",
         {{"A", 3}, {"", 1}, {"A", 3}, {"", 2}, {"B", 2}},
         {1001, 1002},
         {SeriesOutcome::Written, SeriesOutcome::Written},
         JobState::Stopped},
        {"a different tag swapped in without a gap",
         {{"A", 3}, {"B", 3}, {"C", 3}},
         {1001, 1002, 1003},
         {SeriesOutcome::Written, SeriesOutcome::Written, SeriesOutcome::Written},
         JobState::Done},
        {"no tag: nothing is written", {{"", 30}}, {}, {}, JobState::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.reader.script = c.script;
        const SeriesResult result = rig.Run();
        std::vector<std::uint32_t> written;
        for (const CardId& id : rig.reader.written) {
            written.push_back(static_cast<std::uint32_t>(id.Number()));
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(rig.observer.Outcomes(), c.outcomes);
        EXPECT_EQ(result.state, c.end);
        EXPECT_FALSE(result.fault);
        EXPECT_EQ(result.progress.written, c.written.size());
        // Every write went through the register, with the job's key.
        ASSERT_EQ(rig.reg.entries.size(), c.written.size());
        for (const auto& entry : rig.reg.entries) {
            EXPECT_EQ(entry.intent.job, 7);
            EXPECT_TRUE(entry.outcome && entry.outcome->Succeeded(entry.intent.id));
        }
        ASSERT_FALSE(rig.store.states.empty());
        EXPECT_EQ(rig.store.states.back(),
                  std::make_pair(static_cast<std::uint32_t>(c.written.size()), c.end));
    }
}

// Refused three times on one tag: the job pauses and has it set aside; the number is kept for
// the next tag.
TEST(SeriesJob, ATagThatRefusesThreeTimesIsSetAsideAndTheNumberKept) {
    Rig rig;
    rig.settings.count = 1;
    rig.reader.tags["A"].refusals = 99;
    rig.reader.script = {{"A", 20}, {"", 2}, {"B", 3}, {"", 2}};
    int pausedWrites = -1;
    rig.observer.onPrompt = [&](SeriesPrompt prompt) {
        if (prompt == SeriesPrompt::SetAside && pausedWrites < 0) {
            pausedWrites = rig.reader.writes;
            // The user takes the tag off and resumes: the hand moves on to B.
            rig.reader.script[0].polls = 0;
            rig.control.Resume();
        }
    };
    const SeriesResult result = rig.Run();
    EXPECT_EQ(pausedWrites, kFailuresBeforeSetAside);
    EXPECT_EQ(rig.observer.Outcomes(),
              (std::vector<SeriesOutcome>{SeriesOutcome::Failed, SeriesOutcome::Failed,
                                          SeriesOutcome::Failed, SeriesOutcome::Written}));
    ASSERT_EQ(rig.reader.written.size(), 1u);
    EXPECT_EQ(rig.reader.written[0], Wg34(1001)) << "the number was kept for the next tag";
    EXPECT_EQ(result.state, JobState::Done);
    EXPECT_EQ(result.progress.failed, 3u);
}

// The next number already in the register (a restarted range, another desk): asked; skip goes
// on with the next free one, no stops the job.
TEST(SeriesJob, ANumberAlreadyInTheRegisterIsAskedAbout) {
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip" : "stop");
        Rig rig;
        WriteIntent earlier;
        for (std::uint32_t n : {1001u, 1002u}) {
            earlier.id = Wg34(n);
            rig.reg.Add(earlier, WriteOutcome{});
        }
        rig.observer.skip = skip;
        rig.reader.script = {{"A", 3}, {"", 2}};
        const SeriesResult result = rig.Run();
        EXPECT_EQ(rig.observer.askedAbout, std::vector<CardId>{Wg34(1001)}) << "asked once";
        if (skip) {
            EXPECT_EQ(rig.reader.written, std::vector<CardId>{Wg34(1003)});
            EXPECT_EQ(result.progress.skipped, 2u);
            EXPECT_EQ(result.state, JobState::Done);
        } else {
            EXPECT_TRUE(rig.reader.written.empty());
            EXPECT_EQ(result.state, JobState::Stopped);
            EXPECT_EQ(rig.store.states.back().second, JobState::Stopped);
        }
    }
}

// Pause and stop are taken between reader calls: no call is made while paused, and a stop
// keeps the job for later only when asked.
TEST(SeriesJob, PausesAndStopsBetweenReaderCalls) {
    Rig rig;
    rig.reader.script = {{"A", 3}, {"", 2}, {"B", 3}, {"", 2}, {"C", 3}, {"", 2}};
    int callsWhenPaused = -1;
    rig.observer.onPrompt = [&](SeriesPrompt prompt) {
        if (prompt == SeriesPrompt::TakeOffWritten && callsWhenPaused < 0) {
            rig.control.Pause();
        } else if (prompt == SeriesPrompt::Paused) {
            callsWhenPaused = rig.reader.polls + rig.reader.writes;
            // Resumed later, from another thread.
            std::thread([&] { rig.control.Resume(); }).detach();
        } else if (prompt == SeriesPrompt::TakeOffWritten && rig.reader.written.size() == 2) {
            EXPECT_EQ(callsWhenPaused >= 0, true);
            rig.control.Stop(true);  // the window closes
        }
    };
    const SeriesResult result = rig.Run();
    EXPECT_EQ(rig.reader.written, (std::vector<CardId>{Wg34(1001), Wg34(1002)}));
    // Resumed while the written tag is still on: told again to take it off.
    const auto paused =
        std::find(rig.observer.prompts.begin(), rig.observer.prompts.end(), SeriesPrompt::Paused);
    ASSERT_NE(paused, rig.observer.prompts.end());
    ASSERT_NE(paused + 1, rig.observer.prompts.end());
    EXPECT_EQ(*(paused + 1), SeriesPrompt::TakeOffWritten);
    EXPECT_EQ(result.state, JobState::Stopped);
    EXPECT_EQ(rig.store.states.back(), std::make_pair(2u, JobState::Paused))
        << "kept to be continued";

    // A restart continues at the next number, with no question.
    Rig restart;
    restart.reg.entries = rig.reg.entries;
    restart.reader.script = {{"C", 3}, {"", 2}};
    SeriesProgress from;
    from.next = rig.store.states.back().first;
    const SeriesResult after = restart.Run(from);
    EXPECT_EQ(restart.reader.written, std::vector<CardId>{Wg34(1003)});
    EXPECT_TRUE(restart.observer.askedAbout.empty());
    EXPECT_EQ(after.state, JobState::Done);
}

// A write that may have taken but was not confirmed uses its number up, and the tag, whichever
// identifier it reads now, is waited off rather than written again.
TEST(SeriesJob, AnUnconfirmedWriteUsesItsNumberAndTheTagIsSetAside) {
    // A status outside 16 bits from the first MF_Write: the tag may or may not hold it.
    class OddStatusReader : public HandReader {
      public:
        bool odd = true;
        std::int32_t MF_Write(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t* snr,
                              std::uint8_t* data) override {
            const std::int32_t status = HandReader::MF_Write(a, b, c, snr, data);
            if (!odd) return status;
            odd = false;
            return 70000;
        }
    };
    const struct {
        const char* name;
        bool took, verify;
        std::vector<SeriesOutcome> outcomes;
        std::vector<CardId> written;  // what the tags hold, in the order written
    } cases[] = {
        {"took it, read back",
         true,
         true,
         {SeriesOutcome::NotVerified, SeriesOutcome::Written},
         {Wg34(1001), Wg34(1002)}},
        {"kept its own, read back: not on the tag, the number is kept",
         false,
         true,
         {SeriesOutcome::Failed, SeriesOutcome::Written, SeriesOutcome::Written},
         {Wg34(1001), Wg34(1002)}},
        {"kept its own, not read back: cannot tell",
         false,
         false,
         {SeriesOutcome::NotVerified, SeriesOutcome::Written},
         {Wg34(1002)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.count = 2;
        rig.settings.verify = c.verify;
        OddStatusReader reader;
        reader.tags = rig.reader.tags;
        if (!c.took) reader.tags["A"].refusals = 1;  // refuses, but says 70000
        reader.script = {{"A", 6}, {"", 2}, {"B", 3}, {"", 2}};
        reader.scriptEnds = [&] { rig.control.Stop(); };
        SeriesJob job{reader,       &rig.reg,    &rig.store,   7,
                      rig.settings, rig.control, rig.observer, std::chrono::milliseconds(0)};
        const SeriesResult result = job.Run({});
        EXPECT_EQ(rig.observer.Outcomes(), c.outcomes);
        EXPECT_EQ(reader.written, c.written);
        EXPECT_EQ(result.state, JobState::Done);
    }
}

// A register that cannot record ends the job before anything reaches the tag, and keeps it for
// later.
TEST(SeriesJob, ARegisterThatFailsEndsTheJobBeforeTheWrite) {
    Rig rig;
    rig.reader.script = {{"A", 3}};
    rig.reg.reserveFails = true;
    const SeriesResult result = rig.Run();
    EXPECT_EQ(rig.reader.writes, 0);
    ASSERT_TRUE(result.fault);
    EXPECT_EQ(result.state, JobState::Stopped);
    EXPECT_EQ(rig.store.states.back().second, JobState::Paused);
}

}  // namespace
}  // namespace vorn
