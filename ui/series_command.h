// "--series FIRST --count N": the series job without a window, for a desk without a mouse, a
// script, and the tests. The same job as the job window's, on a terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frm_rw_layout.h"
#include "reader_library.h"
#include "register_choice.h"
#include "series_job.h"

namespace vorn::ui {

inline constexpr const char* kSeriesOption = "--series";

// The terminal the job runs on.
class SeriesConsole {
  public:
    virtual ~SeriesConsole() = default;
    virtual void Out(const std::string& utf8Line) = 0;  // standard output, one line
    virtual void Err(const std::string& utf8Text) = 0;  // standard error
    // A yes/no question answered on the terminal; nothing when there is no terminal to ask.
    virtual std::optional<bool> Ask(const std::string& question) = 0;
    // From now until the job ends, Ctrl+C (and SIGTERM) call control.Stop().
    virtual void StopOnInterrupt(SeriesControl& control) = 0;
};

// Whether the arguments (UTF-8, the program's name excluded) ask for a series job.
bool AsksForSeries(const std::vector<std::string>& arguments);

// Runs the job the arguments describe; the exit status: 0 when the count was reached, 1 when it
// stopped early or failed, 2 for bad arguments. `site` is the one set in the window's options,
// used unless --site names another; `saved`, the register chosen there. No password is asked
// for: a server's comes from the PostgreSQL password file.
int RunSeriesCommand(const std::vector<std::string>& arguments, Edition edition,
                     ReaderLibrary& library, const RegisterChoice& saved, const std::string& site,
                     SeriesConsole& console);

// The options' lines for --help, in the edition's language.
std::string SeriesHelp(Edition edition);

}  // namespace vorn::ui
