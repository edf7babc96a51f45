// What a series job costs beyond the reader and the hand: a job of 1,000 tags with the stand-in
// reader library at a reader's pace and a simulated hand, against the physical floor of the same
// sequence; the CPU it burns while it waits for a tag; and its peak memory at 1,000 and at 10,000
// tags. The register is a real SQLite file in a temporary folder (VORN_BENCH_DIR names the folder
// to make it in: a local disk, not a memory file system).
//
// The stand-in has one delay for every call, the buzzer included, so the reader's pace is kept
// here, by a wrapper that sleeps after each MF_Getsnr and MF_Write it passes on: a read sees the
// tag that lay there when it began, so no read that began before the hand laid the tag finds it
// sooner than a reader would. The hand is a
// thread that rewrites the stand-in's state file: it lays a blank tag a while after the last one
// was taken off, and takes it off a while after the buzzer.
//
// VORN_BENCH_TAGS (1,000), VORN_BENCH_IDLE_S (10) and VORN_BENCH_MEMORY_TAGS ("1000,10000") set
// the sizes; scripts/test's check runs it small.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_environment.h"
#include "mf1_binding.h"
#include "series_job.h"
#include "sqlite_register.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::EnvNumber;
using bench::LoadAverage;
using std::chrono::milliseconds;

// A reader's pace, and a person's.
struct Pace {
    milliseconds getsnr{33};
    milliseconds write{100};
    milliseconds lay{300};      // a tag laid this long after the last one was taken off
    milliseconds takeOff{200};  // and taken off this long after the buzzer
    milliseconds poll = kSeriesPollInterval;
};

// As fast as the job goes: no reader delay, a hand of a few milliseconds, polled as often.
constexpr Pace kFastPace{milliseconds(0), milliseconds(0), milliseconds(2), milliseconds(2),
                         milliseconds(1)};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "series_job_bench: %s\n", message.c_str());
    std::exit(1);
}

std::vector<long long> EnvNumbers(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::istringstream in(value && *value ? value : fallback);
    std::vector<long long> numbers;
    std::string item;
    while (std::getline(in, item, ',')) {
        if (const long long number = std::atoll(item.c_str()); number > 0) {
            numbers.push_back(number);
        }
    }
    return numbers;
}

// The state file is replaced whole, as the stand-in replaces it, so that no call reads half a
// line.
void PutOnReader(const std::filesystem::path& state, const char* line) {
    const std::filesystem::path next = state.string() + ".hand";
    {
        std::ofstream out(next, std::ios::trunc);
        out << line << '\n';
        if (!out.flush()) Fail("cannot write " + next.string());
    }
    std::filesystem::rename(next, state);
}

// The person at the reader: lays a blank tag, waits for the buzzer, takes the tag off, and again.
class Hand {
  public:
    Hand(std::filesystem::path state, const Pace& pace) : state_(std::move(state)), pace_(pace) {
        PutOnReader(state_, "none");
    }
    ~Hand() { Stop(); }

    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // From the job's thread.
    void Buzzed() {
        {
            std::lock_guard lock(mutex_);
            ++buzzes_;
        }
        changed_.notify_all();
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        long long handled = 0;
        for (;;) {
            if (changed_.wait_for(lock, pace_.lay, [this] { return stopped_; })) return;
            PutOnReader(state_, "T5577 00 00 00 00 00 unlocked");
            changed_.wait(lock, [&] { return stopped_ || buzzes_ > handled; });
            if (stopped_) return;
            handled = buzzes_;
            if (changed_.wait_for(lock, pace_.takeOff, [this] { return stopped_; })) return;
            PutOnReader(state_, "none");
        }
    }

    std::filesystem::path state_;
    Pace pace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    long long buzzes_ = 0;
    std::thread thread_;
};

// The stand-in at a reader's pace, telling the hand when it beeps.
class PacedReader : public ReaderLibrary {
  public:
    PacedReader(ReaderLibrary& library, const Pace& pace, Hand* hand)
        : library_(library), pace_(pace), hand_(hand) {}

    std::int32_t MF_Getsnr(std::uint8_t mode, std::uint8_t halt, std::uint8_t* snr,
                           std::uint8_t* data) override {
        const std::int32_t status = library_.MF_Getsnr(mode, halt, snr, data);
        std::this_thread::sleep_for(pace_.getsnr);
        return status;
    }
    std::int32_t MF_Write(std::uint8_t mode, std::uint8_t blocks, std::uint8_t count,
                          std::uint8_t* snr, std::uint8_t* data) override {
        const std::int32_t status = library_.MF_Write(mode, blocks, count, snr, data);
        std::this_thread::sleep_for(pace_.write);
        return status;
    }
    std::int32_t ControlBuzzer(std::uint8_t frequency, std::uint8_t duration,
                               std::uint8_t* data) override {
        const std::int32_t status = library_.ControlBuzzer(frequency, duration, data);
        if (hand_) hand_->Buzzed();
        return status;
    }

  private:
    ReaderLibrary& library_;
    Pace pace_;
    Hand* hand_;
};

// Counts what became of each tag; a job that meets anything but written tags is a failed run.
class CountingObserver : public SeriesObserver {
  public:
    void Prompt(SeriesPrompt, const SeriesProgress&, const CardId&) override {}
    void Row(const SeriesRow& row, const SeriesProgress&) override {
        if (row.outcome != SeriesOutcome::Written) ++others;
    }
    bool SkipTakenNumber(const CardId&, const EarlierWrite&) override { return false; }
    std::atomic<int> others{0};
};

// A folder of its own for each run, removed afterwards.
class RunFolder {
  public:
    RunFolder() {
        const char* named = std::getenv("VORN_BENCH_DIR");
        const std::filesystem::path base =
            named && *named ? std::filesystem::path(named) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "vorn-series-XXXXXX").string();
        if (!mkdtemp(pattern.data())) Fail("cannot make a folder in " + base.string());
        path_ = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct JobRun {
    double seconds = 0;
    SeriesResult result;
};

// A job of `count` tags, with the hand at `pace`, timed from its start to its last buzzer.
JobRun RunJob(std::uint32_t count, const Pace& pace) {
    RunFolder folder;
    const std::filesystem::path state = folder.path() / "tag.txt";
    setenv("MF1_STANDIN_STATE", state.c_str(), 1);
    Hand hand(state, pace);
    Mf1Binding standin(VORN_STANDIN_LIBRARY);
    PacedReader reader(standin, pace, &hand);
    SqliteRegister reg(folder.path() / "register.sqlite3", {"VORN", "bench", "BENCH"});
    SeriesSettings settings;
    settings.first = 1;
    settings.count = count;
    const std::int64_t job = reg.CreateJob(settings);
    SeriesControl control;
    CountingObserver observer;
    SeriesJob run{reader, &reg, &reg, job, settings, control, observer, pace.poll};
    hand.Start();
    const auto start = Clock::now();
    JobRun timed;
    timed.result = run.Run({});
    timed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    hand.Stop();
    if (timed.result.fault) Fail("the job failed: " + timed.result.fault->what);
    if (timed.result.state != JobState::Done || timed.result.progress.written != count ||
        observer.others != 0) {
        Fail("the job did not write every tag once: " +
             std::to_string(timed.result.progress.written) + " of " + std::to_string(count) +
             " written, " + std::to_string(observer.others) + " other outcomes");
    }
    return timed;
}

// The job waiting for a tag that never comes, at a reader's pace: the share of one core that the
// whole process uses meanwhile.
double IdleCpuShare(double seconds, const Pace& pace) {
    RunFolder folder;
    const std::filesystem::path state = folder.path() / "tag.txt";
    setenv("MF1_STANDIN_STATE", state.c_str(), 1);
    PutOnReader(state, "none");
    Mf1Binding standin(VORN_STANDIN_LIBRARY);
    PacedReader reader(standin, pace, nullptr);
    SqliteRegister reg(folder.path() / "register.sqlite3", {"VORN", "bench", "BENCH"});
    SeriesSettings settings;
    const std::int64_t job = reg.CreateJob(settings);
    SeriesControl control;
    CountingObserver observer;
    SeriesJob run{reader, &reg, &reg, job, settings, control, observer, pace.poll};
    std::thread thread([&] { run.Run({}); });
    // Past the first calls, which load the library and open the register.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    control.Stop();
    thread.join();
    return cpu / wall;
}

// The peak resident memory of a process that runs one job of `count` tags at the fast pace and
// nothing else.
double PeakMebibytes(long long count) {
    const std::string tags = std::to_string(count);
    const pid_t child = fork();
    if (child < 0) Fail("cannot fork");
    if (child == 0) {
        execl("/proc/self/exe", "series_job_bench", "--memory-run", tags.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        Fail("the job of " + tags + " tags for the memory measurement failed");
    }
    return usage.ru_maxrss / 1024.0;
}

int Main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--memory-run") == 0) {
        RunJob(static_cast<std::uint32_t>(std::atoll(argv[2])), kFastPace);
        return 0;
    }
    const auto tags = static_cast<std::uint32_t>(EnvNumber("VORN_BENCH_TAGS", 1000));
    const auto idleSeconds = static_cast<double>(EnvNumber("VORN_BENCH_IDLE_S", 10));
    const std::vector<long long> memoryTags = EnvNumbers("VORN_BENCH_MEMORY_TAGS", "1000,10000");
    const Pace pace;
    const auto ms = [](milliseconds duration) { return static_cast<double>(duration.count()); };

    std::printf("Load average at the start: %s\n\n", LoadAverage().c_str());
    std::printf(
        "Series job: the stand-in reader at %.0f ms per MF_Getsnr and %.0f ms per MF_Write "
        "(slept by the benchmark after the stand-in's calls), a hand that lays a blank "
        "tag %.0f ms after the last one was taken off and takes it off %.0f ms after the "
        "buzzer; polled every %.0f ms; the register in a temporary folder.\n\n",
        ms(pace.getsnr), ms(pace.write), ms(pace.lay), ms(pace.takeOff), ms(pace.poll));
    std::printf("| What | Goal | Measured |\n|---|---|---|\n");
    std::fflush(stdout);

    // The floor: the hand, one read, one write and one read-back per tag; the last tag's
    // taking off comes after the job's end.
    const double floor = (tags * (ms(pace.lay) + ms(pace.getsnr) + ms(pace.write) +
                                  ms(pace.getsnr) + ms(pace.takeOff)) -
                          ms(pace.takeOff)) /
                         1000;
    const double goal = 1.05 * floor + tags * ms(pace.poll) / 1000;
    const JobRun job = RunJob(tags, pace);
    std::printf(
        "| a job of %u %s | at most 1.05x the floor + %.0f ms per tag: %.1f s | "
        "**%.1f s** (%.0f ms per tag), %.2fx the floor, %s |\n",
        tags, tags == 1 ? "tag" : "tags", ms(pace.poll), goal, job.seconds,
        job.seconds * 1000 / tags, job.seconds / floor,
        job.seconds <= goal ? "within the goal" : "over the goal");
    std::printf(
        "| its floor: the hand, a read, a write and a read-back per tag | | %.1f s "
        "(%.0f ms per tag) |\n",
        floor, floor * 1000 / tags);
    std::fflush(stdout);

    const double share = IdleCpuShare(idleSeconds, pace);
    std::printf(
        "| CPU while it waits %.0f s for a tag (the whole process) | at most 1%% of one "
        "core | **%.2f%%** of one core |\n",
        idleSeconds, share * 100);
    std::fflush(stdout);

    double first = 0;
    for (const long long count : memoryTags) {
        const double peak = PeakMebibytes(count);
        if (first == 0) first = peak;
        std::printf("| peak memory, a job of %lld tags at the fast pace | flat | **%.1f MiB**",
                    count, peak);
        if (peak != first) std::printf(" (%+.1f MiB)", peak - first);
        std::printf(" |\n");
        std::fflush(stdout);
    }
    std::printf(
        "\nThe fast pace of the memory runs: no reader delay, a hand of %.0f ms and %.0f "
        "ms, polled every %.0f ms. Load average at the end: %s.\n",
        ms(kFastPace.lay), ms(kFastPace.takeOff), ms(kFastPace.poll), LoadAverage().c_str());
    return 0;
}

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) { return vorn::Main(argc, argv); }
