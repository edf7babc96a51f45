#include "series_job.h"

#include <array>
#include <chrono>

#include "operation_errors.h"
#include "register_errors.h"
#include "tag_write.h"

namespace vorn {
namespace {

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t Highest(View view) { return view == View::WG26 ? 65535 : 4294967295; }

// One MF_Getsnr: the tag's identifier, or nothing when no tag reads.
std::optional<CardId> ReadTag(ReaderLibrary& library) {
    std::array<std::uint8_t, kSnrBufferSize> snr{};
    std::array<std::uint8_t, kDataBufferSize> data{};
    const std::int32_t status = library.MF_Getsnr(0, 0, snr.data(), data.data());
    if (status < -32768 || status > 32767) throw StatusRangeError("MF_Getsnr", status);
    if (status != 0) return std::nullopt;
    return CardId{snr[0], data[0], data[1], data[2], data[3]};
}

// Thrown inside the job when the user stops it; never leaves Run.
struct StopRequested {};

}  // namespace

std::optional<RangeProblem> CheckRange(const SeriesSettings& settings) {
    if (settings.count == 0) return RangeProblem::NoTags;
    if (LastNumber(settings) > Highest(settings.view)) return RangeProblem::PastTheEnd;
    return std::nullopt;
}

std::uint64_t LastNumber(const SeriesSettings& settings) {
    return std::uint64_t{settings.first} + settings.count - (settings.count ? 1 : 0);
}

CardId SeriesId(const SeriesSettings& settings, std::uint32_t index) {
    const std::uint64_t number = std::uint64_t{settings.first} + index;
    const auto byte = [number](int shift) { return static_cast<std::uint8_t>(number >> shift); };
    if (settings.view == View::WG26) {
        return CardId{settings.version, 0, settings.facility, byte(8), byte(0)};
    }
    return CardId{settings.version, byte(24), byte(16), byte(8), byte(0)};
}

void SeriesControl::Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    ++generation_;
    changed_.notify_all();
}

void SeriesControl::Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    ++generation_;
    changed_.notify_all();
}

void SeriesControl::Stop(bool keepForLater) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    keepForLater_ = keepForLater;
    ++generation_;
    changed_.notify_all();
}

bool SeriesControl::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool SeriesControl::KeptForLater() const {
    std::lock_guard lock(mutex_);
    return keepForLater_;
}

bool SeriesControl::PauseRequested() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void SeriesControl::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    const int generation = generation_;
    changed_.wait_for(lock, duration, [&] { return generation_ != generation; });
}

bool SeriesControl::WaitWhilePaused(const std::function<void()>& onPause) {
    std::unique_lock lock(mutex_);
    if (paused_ && !stopped_ && onPause) {
        lock.unlock();
        onPause();
        lock.lock();
    }
    changed_.wait(lock, [&] { return !paused_ || stopped_; });
    return !stopped_;
}

SeriesResult SeriesJob::Run(SeriesProgress progress) {
    if (!progress.startedUtcMs) progress.startedUtcMs = NowUtcMs();
    SeriesResult result;
    const auto recordState = [&](JobState state) {
        if (jobs) jobs->RecordJobState(job, progress.next, state);
    };
    const auto row = [&](SeriesOutcome outcome, const CardId& id, std::int32_t status = 0,
                         std::optional<EarlierWrite> earlier = std::nullopt) {
        observer.Row(SeriesRow{NowUtcMs(), id, outcome, status, std::move(earlier)}, progress);
    };
    // What the person at the reader was last told, to tell again after a pause.
    SeriesPrompt shown = SeriesPrompt::LayTag;
    CardId shownNext;
    const auto prompt = [&](SeriesPrompt what, const CardId& next) {
        shown = what;
        shownNext = next;
        observer.Prompt(what, progress, next);
    };
    // Between reader calls: a pause waits here (saying so), a stop ends the job.
    const auto checkpoint = [&](SeriesPrompt whilePaused, const CardId& next) {
        if (control.StopRequested()) throw StopRequested{};
        if (!control.PauseRequested()) return;
        recordState(JobState::Paused);
        const SeriesPrompt before = shown;
        const CardId beforeNext = shownNext;
        if (!control.WaitWhilePaused([&] { observer.Prompt(whilePaused, progress, next); })) {
            throw StopRequested{};
        }
        recordState(JobState::Running);
        prompt(before, beforeNext);
    };
    // Polls until the tag that reads `held` (or `alsoHeld`: a write may or may not have taken)
    // is taken off: two reads of no tag in a row. A different tag read meanwhile is returned, to
    // be handled as the next one.
    const auto waitUntilTakenOff = [&](const CardId& held, const CardId& alsoHeld,
                                       const CardId& next) {
        int empty = 0;
        for (;;) {
            checkpoint(SeriesPrompt::Paused, next);
            const std::optional<CardId> tag = ReadTag(library);
            if (tag && *tag != held && *tag != alsoHeld) return tag;
            empty = tag ? 0 : empty + 1;
            if (empty == 2) return std::optional<CardId>();
            control.Sleep(pollInterval);
        }
    };
    const auto intentFor = [&](const CardId& id) {
        WriteIntent intent;
        intent.tagType = settings.tagType;
        intent.locked = settings.locked;
        intent.view = settings.view;
        intent.id = id;
        intent.site = settings.site;
        intent.job = job;
        return intent;
    };

    WriteOptions options{writeRegister, settings.verify, settings.site, {}};
    std::optional<CardId> present;  // a tag already read and not handled yet
    std::optional<CardId> failingTag;
    int failures = 0;
    try {
        recordState(JobState::Running);
        for (;;) {
            if (progress.next >= settings.count) {
                recordState(JobState::Done);
                prompt(SeriesPrompt::Done, CardId{});
                result.state = JobState::Done;
                break;
            }
            const CardId next = SeriesId(settings, progress.next);
            checkpoint(SeriesPrompt::Paused, next);

            // 1. Wait for a tag: nothing is written while no tag reads.
            std::optional<CardId> tag = present;
            present.reset();
            if (!tag) {
                prompt(SeriesPrompt::LayTag, next);
                tag = ReadTag(library);
                if (!tag) {
                    control.Sleep(pollInterval);
                    continue;
                }
            }

            // 2. A tag that may already hold a number of the register is never written again:
            //    the tag just written comes back here until it is taken off.
            if (writeRegister) {
                if (auto earlier = writeRegister->Find(intentFor(*tag))) {
                    row(SeriesOutcome::AlreadyHeld, *tag, 0, earlier);
                    prompt(SeriesPrompt::TakeOffKnown, next);
                    present = waitUntilTakenOff(*tag, *tag, next);
                    continue;
                }
            }

            // 3. Write the next number to it.
            WriteIntent intent = intentFor(next);
            std::optional<EarlierWrite> taken;
            const TagWrite write = WriteTag(
                library, options, intent,
                [&](const EarlierWrite& earlier) {
                    taken = earlier;
                    return false;
                },
                false);
            if (!write.sent) {
                // A restarted range, or another desk: skip to the next free number, or stop.
                prompt(SeriesPrompt::AskingAboutNumber, next);
                if (!observer.SkipTakenNumber(next, *taken)) throw StopRequested{};
                do {
                    ++progress.next;
                    ++progress.skipped;
                } while (progress.next < settings.count &&
                         writeRegister->Find(intentFor(SeriesId(settings, progress.next))));
                recordState(JobState::Running);
                continue;  // the tag is read again: it may have been taken off meanwhile
            }
            const WriteOutcome& outcome = write.outcome;
            if (!write.failure) {
                ++progress.next;
                ++progress.written;
                failures = 0;
                recordState(JobState::Running);
                row(SeriesOutcome::Written, next);
                if (write.notCommitted)
                    throw RecordNotCommittedError(*write.notCommitted, nullptr, true, true);
                if (progress.next >= settings.count) continue;  // done: no need to wait
                prompt(SeriesPrompt::TakeOffWritten, SeriesId(settings, progress.next));
                // 4. Wait until it is taken off.
                present = waitUntilTakenOff(next, next, SeriesId(settings, progress.next));
            } else if (outcome.MayBeOnTag(next)) {
                // The number may be on this tag: it is used up, and the tag set aside.
                ++progress.next;
                ++progress.failed;
                failures = 0;
                recordState(JobState::Running);
                row(SeriesOutcome::NotVerified, next, outcome.writeStatus);
                if (write.notCommitted)
                    throw RecordNotCommittedError(*write.notCommitted, write.failure, false, false);
                prompt(SeriesPrompt::TakeOffNotVerified, SeriesId(settings, progress.next));
                present = waitUntilTakenOff(*tag, next, SeriesId(settings, progress.next));
            } else {
                // Refused: the number is kept for the next tag.
                ++progress.failed;
                failures = failingTag == tag ? failures + 1 : 1;
                failingTag = tag;
                row(SeriesOutcome::Failed, next, outcome.writeStatus);
                if (write.notCommitted)
                    throw RecordNotCommittedError(*write.notCommitted, write.failure, false, false);
                if (failures >= kFailuresBeforeSetAside) {
                    failures = 0;
                    control.Pause();
                    checkpoint(SeriesPrompt::SetAside, next);
                } else {
                    prompt(SeriesPrompt::TakeOffFailed, next);
                    control.Sleep(pollInterval);
                }
            }
        }
    } catch (const StopRequested&) {
        result.state = JobState::Stopped;
    } catch (const std::exception& error) {
        result.state = JobState::Stopped;
        result.fault = SeriesFault{error.what(), std::current_exception()};
    }
    if (result.state == JobState::Stopped) {
        try {
            // A fault or a closed window leaves the job to be continued; a Stop ends it.
            recordState(result.fault || control.KeptForLater() ? JobState::Paused
                                                               : JobState::Stopped);
        } catch (const std::exception&) {
            // The register has failed already; the fault says so.
        }
        prompt(SeriesPrompt::Stopped, SeriesId(settings, progress.next));
    }
    result.progress = progress;
    return result;
}

}  // namespace vorn
