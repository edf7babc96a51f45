/*
 * Runs a SeriesJob for a window on the reader thread that OperationDriver owns. The nested
 * Observer turns the job's prompts, rows and final result into SeriesEvents, appends them to
 * events_ under mutex_, and calls notify_ after each one. The window's thread collects them with
 * Drain, and its sight of the Finished event clears running_ and hands the reader back through
 * EndWork. The observer's done flag, under doneMutex, lets the destructor wait until the job
 * closure has returned, since that closure uses the driver's members.
 */
#include "series_driver.h"

#include <condition_variable>

#include "register_errors.h"

namespace vorn::ui {

// Queues what the job says, on the reader thread, for the window's thread.
class SeriesDriver::Observer : public SeriesObserver {
  public:
    explicit Observer(SeriesDriver& driver) : driver_(driver) {}

    // Both the prompt kind and the next number are compared. Row clears lastPrompt_, so the same
    // prompt is queued again after each row, for example after a failed write.
    void Prompt(SeriesPrompt prompt, const SeriesProgress& progress, const CardId& next) override {
        // The job repeats its prompt at every poll: only changes are queued.
        if (lastPrompt_ == prompt && lastNext_ == next) return;
        lastPrompt_ = prompt;
        lastNext_ = next;
        SeriesEvent event;
        event.kind = SeriesEvent::Kind::Prompt;
        event.prompt = prompt;
        event.progress = progress;
        event.next = next;
        Queue(std::move(event));
    }
    void Row(const SeriesRow& row, const SeriesProgress& progress) override {
        lastPrompt_.reset();
        SeriesEvent event;
        event.kind = SeriesEvent::Kind::Row;
        event.row = row;
        event.progress = progress;
        Queue(std::move(event));
    }
    bool SkipTakenNumber(const CardId& next, const EarlierWrite& earlier) override {
        // Without an asker the answer is false, meaning stop. The asker runs on the reader thread
        // and blocks it until the window answers.
        return driver_.ask_ && driver_.ask_(next, earlier);
    }
    void Queue(SeriesEvent event) {
        {
            std::lock_guard lock(driver_.mutex_);
            driver_.events_.push_back(std::move(event));
        }
        // notify_ is called outside the lock, so a Drain it triggers does not wait for mutex_.
        driver_.notify_();
    }

    // Set when the job function has returned: the destructor may go on.
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    // Starts true, so a driver that never ran a job is destroyed without waiting.
    bool done = true;

  private:
    SeriesDriver& driver_;
    std::optional<SeriesPrompt> lastPrompt_;
    CardId lastNext_;
};

SeriesDriver::SeriesDriver(OperationDriver& operations, Register& reg, std::function<void()> notify,
                           SkipAsker ask)
    : operations_(operations),
      register_(reg),
      notify_(std::move(notify)),
      ask_(std::move(ask)),
      observer_(std::make_unique<Observer>(*this)) {}

SeriesDriver::~SeriesDriver() {
    // The job is stopped but kept for later. The wait then lasts until the closure sets done,
    // because the closure still uses control_, observer_ and register_.
    if (control_) control_->Stop(true);
    std::unique_lock lock(observer_->doneMutex);
    observer_->doneChanged.wait(lock, [this] { return observer_->done; });
}

bool SeriesDriver::Start(const SeriesSettings& settings, std::optional<StoredJob> resume) {
    // running_ is cleared only by Drain, so a finished job whose Finished event has not been
    // drained still blocks a new Start.
    if (running_ || operations_.Busy()) return false;
    SeriesProgress from;
    if (resume) from.next = resume->next;
    job_ = resume ? resume->job : 0;
    control_ = std::make_unique<SeriesControl>();
    {
        std::lock_guard lock(observer_->doneMutex);
        // done is set false before the work is handed over, so the destructor waits for a closure
        // that is about to run.
        observer_->done = false;
    }
    // settings and from are copied into the closure. For a fresh job, CreateJob runs on the reader
    // thread, and job_ is atomic so that Job() can read it from the window's thread.
    const bool started = operations_.StartWork([this, settings, from, fresh = !resume,
                                                poll = pollInterval_](ReaderLibrary& library) {
        SeriesEvent finished;
        finished.kind = SeriesEvent::Kind::Finished;
        try {
            if (fresh) job_ = register_.CreateJob(settings);
        } catch (const RegisterError& error) {
            // Said as a write the register cannot record is: nothing reached a tag.
            finished.result.state = JobState::Stopped;
            // A RegisterError is rewrapped as RegisterUnavailableError, while other exceptions are
            // kept as thrown. Either way the state is Stopped and no SeriesJob runs.
            finished.result.fault =
                SeriesFault{error.what(), std::make_exception_ptr(RegisterUnavailableError(error))};
        } catch (const std::exception& error) {
            finished.result.state = JobState::Stopped;
            finished.result.fault = SeriesFault{error.what(), std::current_exception()};
        }
        if (!finished.result.fault) {
            SeriesJob job{library,  &register_, &register_, job_,
                          settings, *control_,  *observer_, poll};
            finished.result = job.Run(from);
        }
        finished.progress = finished.result.progress;
        observer_->Queue(std::move(finished));
        // done is set only after the Finished event is queued.
        std::lock_guard lock(observer_->doneMutex);
        observer_->done = true;
        observer_->doneChanged.notify_all();
    });
    // When StartWork refuses, done goes back to true so that the destructor does not wait;
    // running_ stays false.
    if (!started) {
        std::lock_guard lock(observer_->doneMutex);
        observer_->done = true;
        return false;
    }
    running_ = true;
    return true;
}

void SeriesDriver::Pause() {
    if (control_) control_->Pause();
}

void SeriesDriver::Resume() {
    if (control_) control_->Resume();
}

void SeriesDriver::Stop(bool keepForLater) {
    if (control_) control_->Stop(keepForLater);
}

std::vector<SeriesEvent> SeriesDriver::Drain() {
    std::vector<SeriesEvent> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(events_);
    }
    for (const SeriesEvent& event : events) {
        // Only a Finished event seen while running ends the work, so EndWork is called once per
        // job.
        if (event.kind == SeriesEvent::Kind::Finished && running_) {
            running_ = false;
            operations_.EndWork();
        }
    }
    return events;
}

}  // namespace vorn::ui
