// A series job: a batch of consecutive numbers written hands-free, one to each tag laid on the
// reader. The same job runs behind the job window and the command line; it talks to them through
// SeriesObserver, and they steer it through SeriesControl.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "card_id.h"
#include "reader_library.h"
#include "write_register.h"

namespace vorn {

// How often the job asks the reader for a tag while it waits.
inline constexpr std::chrono::milliseconds kSeriesPollInterval{200};
// Failed writes on one tag before the job pauses and has it set aside.
inline constexpr int kFailuresBeforeSetAside = 3;

struct SeriesSettings {
    View view = View::WG34;
    std::uint8_t version = 0;   // B4
    std::uint8_t facility = 0;  // B2, in the WG26 view
    std::uint32_t first = 1;    // the WG34 number, or the WG26 card number
    std::uint32_t count = 1;    // how many tags
    TagType tagType = TagType::T5577;
    bool locked = false;
    bool verify = true;
    std::string site;
};

// Why a range cannot be a job.
enum class RangeProblem {
    NoTags,      // a count of 0
    PastTheEnd,  // the last number would be past 4294967295 (WG34) or 65535 (WG26)
};
std::optional<RangeProblem> CheckRange(const SeriesSettings& settings);
// The job's last number; meaningful only for a range that CheckRange accepts.
std::uint64_t LastNumber(const SeriesSettings& settings);
// The identifier of the job's number at `index` (0 is the first).
CardId SeriesId(const SeriesSettings& settings, std::uint32_t index);

// What the person at the reader should do now.
enum class SeriesPrompt {
    LayTag,              // lay the next tag on the reader
    TakeOffWritten,      // the tag was written: take it off
    TakeOffKnown,        // the tag already holds a number of the register: take it off
    TakeOffNotVerified,  // the write may have taken but could not be checked: set the tag aside
    TakeOffFailed,       // the tag refused the write: take it off (or let the job try again)
    SetAside,            // the tag refused it three times: the job is paused; set it aside
    Paused,              // paused by the user
    AskingAboutNumber,   // the next number is already in the register: skip it or stop?
    Done,                // every number is written
    Stopped,             // stopped before the end
};

// What became of one tag laid on the reader.
enum class SeriesOutcome {
    Written,      // written (and verified when asked)
    NotVerified,  // MF_Write took it, the read-back did not confirm it: it may be on the tag
    Failed,       // the tag refused the write: the number is kept for the next tag
    AlreadyHeld,  // the tag already holds a number the register knows: not written
};

struct SeriesRow {
    std::int64_t timeUtcMs = 0;
    CardId id;  // written, or the one the tag already held
    SeriesOutcome outcome = SeriesOutcome::Written;
    std::int32_t status = 0;              // MF_Write's status (Failed)
    std::optional<EarlierWrite> earlier;  // AlreadyHeld: the write the register knows
};

struct SeriesProgress {
    std::uint32_t next = 0;  // index of the next number to write
    std::uint32_t written = 0;
    std::uint32_t failed = 0;
    std::uint32_t skipped = 0;
    std::int64_t startedUtcMs = 0;
};

// Why the job ended early, when it did: the register or the reader library failed.
struct SeriesFault {
    std::string what;          // the system's words
    std::exception_ptr error;  // for the window's or terminal's own message
};

class SeriesObserver {
  public:
    virtual ~SeriesObserver() = default;
    // All on the job's thread.
    virtual void Prompt(SeriesPrompt prompt, const SeriesProgress& progress,
                        const CardId& next) = 0;
    virtual void Row(const SeriesRow& row, const SeriesProgress& progress) = 0;
    // The job's next number may already be on a tag: true to skip to the next free number,
    // false to stop the job.
    virtual bool SkipTakenNumber(const CardId& next, const EarlierWrite& earlier) = 0;
};

// Pause, Resume and Stop from any thread; the job takes them between reader calls.
class SeriesControl {
  public:
    void Pause();
    void Resume();
    // keepForLater: the job is interrupted (the window closes), not ended: it can go on later.
    void Stop(bool keepForLater = false);
    bool StopRequested() const;
    bool KeptForLater() const;
    // Sleeps up to `duration`, or less when Stop, Pause or Resume is called.
    void Sleep(std::chrono::milliseconds duration);
    // While paused: waits until Resume or Stop. False when stopped.
    bool WaitWhilePaused(const std::function<void()>& onPause);
    bool PauseRequested() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool stopped_ = false;
    bool keepForLater_ = false;
    int generation_ = 0;
};

// Where the job keeps itself, so that an unfinished one can go on after a restart.
enum class JobState { Running, Paused, Stopped, Done };

class JobStore {
  public:
    virtual ~JobStore() = default;
    // A new job; its key. Throws RegisterError.
    virtual std::int64_t CreateJob(const SeriesSettings& settings) = 0;
    // Records the job's next index and state. Throws RegisterError.
    virtual void RecordJobState(std::int64_t job, std::uint32_t next, JobState state) = 0;
};

struct SeriesResult {
    SeriesProgress progress;
    // Done or Stopped. The register keeps an interrupted job (a fault, a closed window) to be
    // continued, as paused.
    JobState state = JobState::Done;
    std::optional<SeriesFault> fault;
};

// Runs the job from `progress.next` until every number is written or it is stopped. The register
// (may be nullptr) gets an attempt before each MF_Write and its outcome after it, marked with
// `job`; `jobs` (may be nullptr) keeps the job's state.
struct SeriesJob {
    ReaderLibrary& library;
    WriteRegister* writeRegister = nullptr;
    JobStore* jobs = nullptr;
    std::int64_t job = 0;
    SeriesSettings settings;
    SeriesControl& control;
    SeriesObserver& observer;
    std::chrono::milliseconds pollInterval = kSeriesPollInterval;

    SeriesResult Run(SeriesProgress progress);
};

}  // namespace vorn
