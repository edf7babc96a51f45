// Times two programs' starts against each other: runs them in alternating pairs (reference,
// subject, reference, subject, ...) so that the machine's noise hits both alike, each to its
// idle mapped window (VORN_QUIT_WHEN_IDLE), and prints one Markdown table row: medians and
// ranges of wall-clock time and peak resident memory, and the medians of the pair ratios.
//
//   start_ratio [--pairs N] [--warmup N] --label TEXT REFERENCE... --vs SUBJECT...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
    double milliseconds;
    double peakMebibytes;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "start_ratio: %s\n", message.c_str());
    std::exit(2);
}

// What the program said on standard error, shown if it fails.
std::string Tail(FILE* file) {
    std::string text(4096, '\0');
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, size > 4096 ? size - 4096 : 0, SEEK_SET);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
}

Run RunOnce(const std::vector<char*>& command) {
    FILE* errors = std::tmpfile();
    if (!errors) Fail("cannot make a temporary file");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) Fail("cannot fork");
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(fileno(errors), STDERR_FILENO);
        execvp(command[0], command.data());
        _exit(127);
    }
    alarm(60);  // a window that never goes idle ends the benchmark rather than hanging it
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) Fail("lost the child process");
    alarm(0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFSIGNALED(status)
                                    ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                    : "exited with " + std::to_string(WEXITSTATUS(status));
        Fail(std::string(command[0]) + " " + how + "; its standard error:\n" + Tail(errors));
    }
    std::fclose(errors);
    // ru_maxrss covers the child and every descendant it waited for, in KiB.
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Summary(const std::vector<double>& values, const char* format) {
    char text[128];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const std::string f = std::string(format) + " (" + format + "–" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), Median(values), *low, *high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 20;
    int warmup = 2;
    std::string label;
    std::vector<char*> reference;
    std::vector<char*> subject;
    std::vector<char*>* current = &reference;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc) {
            pairs = std::atoi(argv[++i]);
        } else if (arg == "--warmup" && i + 1 < argc) {
            warmup = std::atoi(argv[++i]);
        } else if (arg == "--label" && i + 1 < argc) {
            label = argv[++i];
        } else if (arg == "--vs") {
            current = &subject;
        } else {
            current->push_back(argv[i]);
        }
    }
    if (reference.empty() || subject.empty() || pairs < 1) {
        Fail(
            "usage: start_ratio [--pairs N] [--warmup N] --label TEXT REFERENCE... --vs "
            "SUBJECT...");
    }
    reference.push_back(nullptr);
    subject.push_back(nullptr);
    setenv("VORN_QUIT_WHEN_IDLE", "1", 1);

    for (int i = 0; i < warmup; ++i) {
        RunOnce(reference);
        RunOnce(subject);
    }
    std::vector<double> refTime, subTime, timeRatio, refMemory, subMemory, memoryRatio;
    for (int i = 0; i < pairs; ++i) {
        const Run r = RunOnce(reference);
        const Run s = RunOnce(subject);
        refTime.push_back(r.milliseconds);
        subTime.push_back(s.milliseconds);
        timeRatio.push_back(s.milliseconds / r.milliseconds);
        refMemory.push_back(r.peakMebibytes);
        subMemory.push_back(s.peakMebibytes);
        memoryRatio.push_back(s.peakMebibytes / r.peakMebibytes);
    }
    std::printf("| %s | %d | %s | %s | **%.2fx** | %s | %s | **%.2fx** |\n", label.c_str(), pairs,
                Summary(refTime, "%.0f").c_str(), Summary(subTime, "%.0f").c_str(),
                Median(timeRatio), Summary(refMemory, "%.1f").c_str(),
                Summary(subMemory, "%.1f").c_str(), Median(memoryRatio));
    return 0;
}
