// standin_hand: a simulated hand for the stand-in reader. It lays a fresh tag with an identifier
// of its own on the reader, takes it off again, and does so again, so that a series job can be
// watched, tested and measured without anyone at the desk. It only rewrites the stand-in's state
// file, always whole (a new file renamed over it), so that the stand-in never reads half a line.
//
// A Linux program, also for the Windows programs under Wine: they read the same file through
// Wine, and a rename on Linux replaces the file even while the stand-in has it open, which a
// rename under Windows rules would refuse.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "Usage: standin_hand [options]\n"
    "Lays a fresh tag with an unused identifier on the stand-in reader, takes it off again,\n"
    "and so on, until --count tags were laid or it is stopped (Ctrl+C, SIGTERM), which also\n"
    "takes the tag on the reader off.\n"
    "  --state FILE            the stand-in's state file (default: $MF1_STANDIN_STATE)\n"
    "  --every MS              lays a tag every MS milliseconds (default 1500)\n"
    "  --dwell MS              takes it off MS milliseconds after laying it (default 1000)\n"
    "  --off-after-write MS    instead, takes it off MS milliseconds after it was written (its\n"
    "                          identifier changed); with --dwell, one not written by then is\n"
    "                          taken off all the same\n"
    "  --kind KIND             T5577 (default), EM4305, or card (a read-only card)\n"
    "  --count N               lays N tags, then stops (default: until stopped)\n";

std::atomic<bool> stopRequested{false};

void OnStopSignal(int) { stopRequested = true; }

struct Options {
    std::filesystem::path state;
    long long every = 1500;
    std::optional<long long> dwell;
    std::optional<long long> offAfterWrite;
    std::string kind = "T5577";
    std::optional<long long> count;
};

int Refuse(const std::string& why) {
    std::fprintf(stderr, "standin_hand: %s\n\n%s", why.c_str(), kUsage);
    return 2;
}

std::optional<long long> WholeNumber(std::string_view text, long long low, long long high) {
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        text[0] == '-' || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Sleeps until `until`, or less when stopped. False when stopped.
bool SleepUntil(Clock::time_point until) {
    while (!stopRequested) {
        const auto now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, milliseconds(10)));
    }
    return false;
}

std::string ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Replaces the state file with one line: written beside it, then renamed over it.
bool Put(const std::filesystem::path& state, const std::string& line) {
    const std::filesystem::path temporary =
        state.string() + ".hand-" + std::to_string(static_cast<long>(getpid()));
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << line << "\n";
        out.close();
        if (!out) {
            std::fprintf(stderr, "standin_hand: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, state, error);
    if (error) {
        std::fprintf(stderr, "standin_hand: cannot replace %s: %s\n", state.c_str(),
                     error.message().c_str());
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const char* state = std::getenv("MF1_STANDIN_STATE")) options.state = state;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (name != "--state" && name != "--every" && name != "--dwell" &&
            name != "--off-after-write" && name != "--kind" && name != "--count") {
            return Refuse("unknown option " + name);
        }
        if (i + 1 >= argc) return Refuse(name + " needs a value");
        if (!given.insert(name).second) return Refuse(name + " is given twice");
        const std::string value = argv[++i];
        const auto number = [&](long long low) {
            return WholeNumber(value, low, 86400000);  // a day at most
        };
        if (name == "--state") {
            options.state = value;
        } else if (name == "--kind") {
            if (value != "T5577" && value != "EM4305" && value != "card")
                return Refuse("--kind is T5577, EM4305 or card, not " + value);
            options.kind = value;
        } else {
            const auto parsed = number(name == "--every" || name == "--count" ? 1 : 0);
            if (!parsed) return Refuse(name + " needs a whole number in range, not " + value);
            if (name == "--every") options.every = *parsed;
            if (name == "--dwell") options.dwell = parsed;
            if (name == "--off-after-write") options.offAfterWrite = parsed;
            if (name == "--count") options.count = parsed;
        }
    }
    if (options.state.empty()) return Refuse("no state file: --state FILE or MF1_STANDIN_STATE");
    if (!options.offAfterWrite && !options.dwell) options.dwell = 1000;

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    // Identifiers drawn at random from the 40 bits, never one twice: a tag fresh from its box
    // that no register has seen.
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    std::set<std::uint64_t> laid;
    std::string onReader;  // the line laid and not taken off yet
    const auto takeOff = [&]() {
        if (onReader.empty()) return true;
        onReader.clear();
        if (!Put(options.state, "none")) return false;
        Say("taken off");
        return true;
    };

    for (long long n = 0; !options.count || n < *options.count; ++n) {
        const Clock::time_point laidAt = Clock::now();
        std::uint64_t id = 0;
        do {
            id = random() & 0xFFFFFFFFFFULL;
        } while (!laid.insert(id).second);
        char line[64];
        std::snprintf(line, sizeof line, "%s %02X %02X %02X %02X %02X unlocked",
                      options.kind.c_str(), unsigned(id >> 32 & 0xFF), unsigned(id >> 24 & 0xFF),
                      unsigned(id >> 16 & 0xFF), unsigned(id >> 8 & 0xFF), unsigned(id & 0xFF));
        if (!Put(options.state, line)) return 1;
        onReader = line;
        Say(std::string("laid ") + line);

        if (options.offAfterWrite) {
            // Until the stand-in rewrites the line (the tag was written), or someone else took
            // the tag off, or the dwell (if given) runs out.
            std::string now = line;
            while (!stopRequested && now == line &&
                   (!options.dwell || Clock::now() < laidAt + milliseconds(*options.dwell))) {
                std::this_thread::sleep_for(milliseconds(5));
                now = ReadLine(options.state);
            }
            if (now != line && now.rfind("none", 0) == 0) {
                onReader.clear();  // taken off by someone else
            } else if (now != line) {
                Say("written: " + now);
                SleepUntil(Clock::now() + milliseconds(*options.offAfterWrite));
            }
        } else {
            SleepUntil(laidAt + milliseconds(*options.dwell));
        }
        if (!takeOff()) return 1;
        if (stopRequested) break;
        if (!options.count || n + 1 < *options.count) {
            if (!SleepUntil(laidAt + milliseconds(options.every))) break;
        }
    }
    return takeOff() ? 0 : 1;
}
