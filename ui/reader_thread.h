// The one thread that calls the reader library. A reader library may keep per-thread state,
// so it is loaded and called on this thread only, one job after the other.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vorn::ui {

class ReaderThread {
  public:
    ReaderThread() = default;
    ~ReaderThread();  // waits for the job that runs, drops the ones not started
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Runs the job on the reader thread, started at the first job so that start-up stays lean.
    void Post(std::function<void()> job);

  private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vorn::ui
