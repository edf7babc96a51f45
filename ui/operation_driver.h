// One operation at a time, run on the reader thread while the window stays alive.
//
// On the window's thread: Start() snapshots the window and hands the operation to the reader
// thread; when it is done, the reader thread calls the notify function, which must make the
// window's thread call Complete(). A click while an operation runs, or the second click of a
// double click, is dropped: it must never become a second write.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "operation_runner.h"
#include "reader_thread.h"
#include "window_snapshot.h"

namespace vorn::ui {

class OperationDriver {
  public:
    using Clock = std::chrono::steady_clock;

    // ask is called on the reader thread when a write needs the user's answer; it must have the
    // window's thread ask and wait for the answer.
    OperationDriver(Edition edition, ReaderLibrary& library, std::function<void()> notify,
                    RewriteAsker ask = {});

    // False when the click is dropped: an operation runs, or the last accepted click was less
    // than the double-click time ago. A write uses the options as they were at the click.
    bool Start(OperationKind kind, const CardWindow& window, Clock::time_point now,
               std::chrono::milliseconds doubleClickTime, WriteOptions options = {});
    bool Busy() const { return busy_; }

    // Runs `work` with the library on the reader thread, keeping the buttons' operations out
    // until EndWork() is called: a series job, which has the one reader to itself. False when
    // an operation or other work runs.
    bool StartWork(std::function<void(ReaderLibrary&)> work);
    void EndWork();

    // Sets the texts the finished operation set on the window and returns its message.
    std::optional<std::string> Complete(CardWindow& window);

  private:
    struct Finished {
        std::shared_ptr<const WindowSnapshot> snapshot;
        std::optional<std::string> message;
    };

    Edition edition_;
    ReaderLibrary& library_;
    std::function<void()> notify_;
    RewriteAsker ask_;
    CardNumberState state_;  // touched by the reader thread only while busy
    bool busy_ = false;
    std::optional<Clock::time_point> lastClick_;
    std::mutex mutex_;
    std::optional<Finished> finished_;
    ReaderThread reader_;  // last: its end waits for the running job, which uses the above
};

}  // namespace vorn::ui
