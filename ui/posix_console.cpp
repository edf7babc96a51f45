/*
 * Implements the series job's console on POSIX: lines go to stdout, errors to stderr, and yes/no
 * questions are read from stdin. A watcher thread waits for SIGINT or SIGTERM and stops the job.
 * The destructor sends that thread SIGUSR1, so it returns without stopping anything and can be
 * joined.
 */
#include "posix_console.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vorn::ui {
namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // the console's own: the job is over
    return signals;
}

}  // namespace

PosixConsole::~PosixConsole() {
    if (watcher_.joinable()) {
        pthread_kill(watcher_.native_handle(), SIGUSR1);
        watcher_.join();
    }
}

void PosixConsole::Out(const std::string& utf8Line) {
    std::fputs((utf8Line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void PosixConsole::Err(const std::string& utf8Text) {
    std::fputs(utf8Text.c_str(), stderr);
    std::fflush(stderr);
}

std::optional<bool> PosixConsole::Ask(const std::string& question) {
    // With no terminal on stdin there is nobody to answer, so the question is not even printed.
    if (!isatty(STDIN_FILENO)) return std::nullopt;
    std::fputs((question + " [y/N] ").c_str(), stdout);
    std::fflush(stdout);
    char line[64] = {};
    // End of input, or a read error, counts as no.
    if (!std::fgets(line, sizeof line, stdin)) return false;
    const std::string answer(line);
    // Only an answer starting with y, Y or 是 counts as yes; an empty line or anything else is no.
    return answer.rfind("y", 0) == 0 || answer.rfind("Y", 0) == 0 || answer.rfind("是", 0) == 0;
}

void PosixConsole::StopOnInterrupt(SeriesControl& control) {
    // Blocked here before the watcher starts, so that only the watcher ever takes them.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    watcher_ = std::thread([&control, signals] {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0 && signal != SIGUSR1) control.Stop();
    });
}

}  // namespace vorn::ui
