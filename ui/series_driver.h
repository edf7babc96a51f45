// A series job run from a window: the job on the window's reader thread, what it says queued
// for the window's thread, and its question answered there. Both toolkits' job windows use it.
//
// On the window's thread: Start() hands the job to the reader thread (through the main window's
// OperationDriver, which refuses the buttons' operations meanwhile); the reader thread calls
// `notify` after queueing each event, which must make the window's thread call Drain().
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "operation_driver.h"
#include "register.h"
#include "series_job.h"

namespace vorn::ui {

struct SeriesEvent {
    enum class Kind { Prompt, Row, Finished } kind = Kind::Prompt;
    SeriesPrompt prompt = SeriesPrompt::LayTag;
    SeriesProgress progress;
    CardId next;          // Prompt: the job's next number
    SeriesRow row;        // Row
    SeriesResult result;  // Finished
};

class SeriesDriver {
  public:
    // ask is called on the reader thread when the job's next number is already in the register;
    // it must have the window's thread ask (skip: true, stop: false) and wait for the answer.
    using SkipAsker = std::function<bool(const CardId& next, const EarlierWrite& earlier)>;
    SeriesDriver(OperationDriver& operations, Register& reg, std::function<void()> notify,
                 SkipAsker ask);
    ~SeriesDriver();  // a job still running is stopped (kept for later) and waited for

    // Starts the job, or continues `resume`. False when the reader is busy with an operation or
    // a job. The job is recorded in the register on the reader thread, first: a register that
    // cannot take it (a server that is away takes seconds to say so) ends the job at once, its
    // Finished event carrying the fault, before any tag is asked for.
    bool Start(const SeriesSettings& settings, std::optional<StoredJob> resume = std::nullopt);
    void Pause();
    void Resume();
    void Stop(bool keepForLater = false);
    bool Running() const { return running_; }
    // The job's key in the register: 0 until the reader thread has recorded it.
    std::int64_t Job() const { return job_; }
    // How often the next job asks the reader for a tag; the window tests make it shorter.
    void SetPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

    // The events since the last call, oldest first; after Finished, Running() is false.
    std::vector<SeriesEvent> Drain();

  private:
    class Observer;
    OperationDriver& operations_;
    Register& register_;
    std::function<void()> notify_;
    SkipAsker ask_;
    std::unique_ptr<SeriesControl> control_;
    std::unique_ptr<Observer> observer_;
    bool running_ = false;
    std::atomic<std::int64_t> job_ = 0;
    std::chrono::milliseconds pollInterval_ = kSeriesPollInterval;
    std::mutex mutex_;
    std::vector<SeriesEvent> events_;
};

}  // namespace vorn::ui
