// The terminal of a series job run from the command line on Linux.
#pragma once

#include <pthread.h>

#include <thread>

#include "series_command.h"

namespace vorn::ui {

class PosixConsole : public SeriesConsole {
  public:
    PosixConsole() = default;
    ~PosixConsole() override;  // ends the interrupt watcher
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void Out(const std::string& utf8Line) override;
    void Err(const std::string& utf8Text) override;
    std::optional<bool> Ask(const std::string& question) override;
    // SIGINT and SIGTERM are taken by a thread of their own (sigwait), which stops the job:
    // nothing runs inside a signal handler.
    void StopOnInterrupt(SeriesControl& control) override;

  private:
    std::thread watcher_;
};

}  // namespace vorn::ui
