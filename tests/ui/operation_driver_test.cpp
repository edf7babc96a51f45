#include "operation_driver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "fakes.h"

namespace vorn::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;
using testing::RecordingReader;

// A flag one thread raises and another waits for.
class Signal {
  public:
    void Raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const bool raised = changed_.wait_for(lock, timeout, [this] { return raised_; });
        raised_ = false;
        return raised;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Notes the thread of every call; MF_Write can be held until the test lets it go.
class ThreadNotingReader : public RecordingReader {
  public:
    std::set<std::thread::id> threads;
    bool holdWrites = false;
    Signal writing;
    Signal release;

    std::int32_t MF_Getsnr(std::uint8_t a, std::uint8_t b, std::uint8_t* snr,
                           std::uint8_t* data) override {
        threads.insert(std::this_thread::get_id());
        return RecordingReader::MF_Getsnr(a, b, snr, data);
    }
    std::int32_t MF_Write(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t* snr,
                          std::uint8_t* data) override {
        threads.insert(std::this_thread::get_id());
        if (holdWrites) {
            writing.Raise();
            release.WaitFor(10s);
        }
        return RecordingReader::MF_Write(a, b, c, snr, data);
    }
    std::int32_t ControlBuzzer(std::uint8_t a, std::uint8_t b, std::uint8_t* data) override {
        threads.insert(std::this_thread::get_id());
        return RecordingReader::ControlBuzzer(a, b, data);
    }
};

struct Fixture {
    FakeWindow window;
    ThreadNotingReader reader;
    Signal done;
    OperationDriver driver{Edition::English, reader, [this] { done.Raise(); }};
    OperationDriver::Clock::time_point now{};

    bool Click(OperationKind kind) {
        now += 1s;
        return driver.Start(kind, window, now, 500ms);
    }
    std::optional<std::string> Finish() {
        EXPECT_TRUE(done.WaitFor(10s));
        return driver.Complete(window);
    }
};

TEST(OperationDriver, CallsTheReaderOnOneThreadOfItsOwnAndSetsTheTextsAfterwards) {
    Fixture f;
    f.window.toggles[Toggle::chkIDADD1] = true;
    f.reader.tagB4 = 7;
    f.reader.tagNumber = {0, 0, 0, 42};
    ASSERT_TRUE(f.Click(OperationKind::Write));
    EXPECT_EQ(f.Finish(), std::nullopt);
    EXPECT_EQ(f.window.texts[TextBox::txtIDB3B0], "0000000002");
    ASSERT_TRUE(f.Click(OperationKind::Read));
    EXPECT_EQ(f.Finish(), std::nullopt);
    EXPECT_EQ(f.window.texts[TextBox::txtIDB3B0], "0000000042");
    EXPECT_EQ(f.reader.Functions(), (std::vector<std::string>{"MF_Write", "ControlBuzzer",
                                                              "MF_Getsnr", "ControlBuzzer"}));
    ASSERT_EQ(f.reader.threads.size(), 1u);
    EXPECT_NE(*f.reader.threads.begin(), std::this_thread::get_id());
}

TEST(OperationDriver, DropsEveryClickWhileAnOperationRuns) {
    Fixture f;
    f.window.toggles[Toggle::chkIDADD1] = true;
    f.reader.holdWrites = true;
    ASSERT_TRUE(f.Click(OperationKind::Write));
    ASSERT_TRUE(f.reader.writing.WaitFor(10s));
    EXPECT_TRUE(f.driver.Busy());
    EXPECT_FALSE(f.Click(OperationKind::Write));
    EXPECT_FALSE(f.Click(OperationKind::Read));
    EXPECT_EQ(f.driver.Complete(f.window), std::nullopt) << "nothing has finished yet";
    EXPECT_EQ(f.window.texts[TextBox::txtIDB3B0], "0000000001") << "the window is left alone";
    f.reader.release.Raise();
    EXPECT_EQ(f.Finish(), std::nullopt);
    EXPECT_FALSE(f.driver.Busy());
    EXPECT_EQ(f.window.texts[TextBox::txtIDB3B0], "0000000002");
    EXPECT_EQ(f.reader.Count("MF_Write"), 1);
}

TEST(OperationDriver, DropsTheSecondClickOfADoubleClick) {
    const struct {
        std::chrono::milliseconds after;
        bool accepted;
    } cases[] = {{0ms, false}, {499ms, false}, {500ms, true}, {2s, true}};
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.driver.Start(OperationKind::Write, f.window, f.now, 500ms));
        f.Finish();
        EXPECT_EQ(f.driver.Start(OperationKind::Write, f.window, f.now + c.after, 500ms),
                  c.accepted)
            << c.after.count();
        if (c.accepted) f.Finish();
        EXPECT_EQ(f.reader.Count("MF_Write"), c.accepted ? 2 : 1);
    }
}

TEST(OperationDriver, AnErrorStillSetsTheTextsTheOperationSetBeforeIt) {
    Fixture f;
    f.window.toggles[Toggle::chkIDADD1] = true;
    f.reader.buzzerStatus = 99999;  // after the write and the add-one
    ASSERT_TRUE(f.Click(OperationKind::Write));
    const auto message = f.Finish();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("The tag was written"), std::string::npos) << *message;
    EXPECT_EQ(f.window.texts[TextBox::txtIDB3B0], "0000000002");
}

// The question about an ID already written comes from the reader thread, with the options and
// the register of the click; the answer decides whether anything is sent.
TEST(OperationDriver, AsksThroughTheWindowsAskerAndWritesOnlyOnYes) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        FakeWindow window;
        ThreadNotingReader reader;
        testing::FakeRegister reg;
        WriteIntent earlier;
        earlier.id = CardId{0, 0, 0, 0, 1};  // what the window holds as it opens
        earlier.timeUtcMs = 1234;
        reg.Add(earlier, WriteOutcome{});
        Signal done;
        std::vector<std::thread::id> askedOn;
        std::vector<std::int64_t> times;
        OperationDriver driver(
            Edition::English, reader, [&] { done.Raise(); },
            [&](const WriteIntent&, const EarlierWrite& earlierWrite) {
                askedOn.push_back(std::this_thread::get_id());
                times.push_back(earlierWrite.timeUtcMs);
                return yes;
            });
        ASSERT_TRUE(driver.Start(OperationKind::Write, window, {}, 500ms,
                                 WriteOptions{&reg, false, "", {}}));
        ASSERT_TRUE(done.WaitFor(10s));
        EXPECT_EQ(driver.Complete(window), std::nullopt);
        ASSERT_EQ(askedOn.size(), 1u);
        EXPECT_NE(askedOn[0], std::this_thread::get_id());
        EXPECT_EQ(times, std::vector<std::int64_t>{1234});
        EXPECT_EQ(reader.Count("MF_Write"), yes ? 1 : 0);
        EXPECT_EQ(reg.entries.size(), yes ? 2u : 1u);
    }
}

}  // namespace
}  // namespace vorn::ui
