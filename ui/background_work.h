// Register work that a window hands to a thread of its own: a server that is away takes seconds
// to fail, and the window must go on repainting and moving meanwhile.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace vorn::ui {

class BackgroundWork {
  public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() { Wait(); }

    // From Start until Done: a second click meanwhile is ignored.
    bool Busy() const { return busy_; }
    // Runs `work` on a thread of its own; false, and nothing runs, while earlier work is not
    // Done. `work` hands its result to the window's thread as its last step.
    bool Start(std::function<void()> work) {
        if (busy_) return false;
        Wait();
        busy_ = true;
        finished_ = false;
        thread_ = std::thread([this, work = std::move(work)] {
            work();
            finished_ = true;
        });
        return true;
    }
    // On the window's thread, once the result has arrived: the thread is at its end then.
    void Done() {
        Wait();
        busy_ = false;
    }
    // Whether the thread has returned, so that a window can keep serving its messages until
    // then instead of blocking in Wait.
    bool Finished() const { return finished_; }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::thread thread_;
    bool busy_ = false;
    std::atomic<bool> finished_ = true;
};

}  // namespace vorn::ui
