/*
 * Runs one card operation at a time on the reader thread. Start copies the window into a snapshot
 * and posts the job. The job stores the snapshot and its message under the mutex, then calls
 * notify. Complete, on the window's thread, takes them and copies the snapshot back into the
 * window. StartWork and EndWork hold the same busy flag across longer work.
 */
#include "operation_driver.h"

namespace vorn::ui {

OperationDriver::OperationDriver(Edition edition, ReaderLibrary& library,
                                 std::function<void()> notify, RewriteAsker ask)
    : edition_(edition), library_(library), notify_(std::move(notify)), ask_(std::move(ask)) {}

bool OperationDriver::Start(OperationKind kind, const CardWindow& window, Clock::time_point now,
                            std::chrono::milliseconds doubleClickTime, WriteOptions options) {
    if (busy_) return false;
    // lastClick_ moves only on an accepted click, so a click 300 ms after one, with a 500 ms
    // double-click time, is dropped even if that operation has already ended.
    if (lastClick_ && now - *lastClick_ < doubleClickTime) return false;
    busy_ = true;
    lastClick_ = now;
    // The job works on this copy, never on the window's widgets; it is shared so that the finished
    // result can hold it.
    auto snapshot = std::make_shared<WindowSnapshot>(window, ask_);
    reader_.Post([this, kind, snapshot, options] {
        auto message = RunOperation(kind, *snapshot, library_, state_, edition_, options);
        {
            std::lock_guard lock(mutex_);
            finished_ = Finished{snapshot, std::move(message)};
        }
        notify_();
    });
    return true;
}

bool OperationDriver::StartWork(std::function<void(ReaderLibrary&)> work) {
    if (busy_) return false;
    busy_ = true;
    reader_.Post([this, work = std::move(work)] { work(library_); });
    return true;
}

void OperationDriver::EndWork() { busy_ = false; }

std::optional<std::string> OperationDriver::Complete(CardWindow& window) {
    std::optional<Finished> finished;
    {
        std::lock_guard lock(mutex_);
        // Swapping leaves finished_ empty, so a second Complete for the same finish returns
        // nothing and applies nothing.
        finished.swap(finished_);
    }
    if (!finished) return std::nullopt;
    finished->snapshot->ApplyTo(window);
    busy_ = false;
    return std::move(finished->message);
}

}  // namespace vorn::ui
