/*
 * Reads VORN_TEST_KILL_AT on each call and turns it into hooks that end the process at once. One
 * is a callback for the write steps, and the other is a register hook for the point inside the
 * attempt's transaction.
 */
#include "kill_points.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace vorn::ui {
namespace {

std::string_view KillPoint() {
    const char* value = std::getenv("VORN_TEST_KILL_AT");
    return value ? value : "";
}

[[noreturn]] void KillThisProgram() {
#ifdef _WIN32
    // Both platforms use exit code 137. The _Exit after this runs only if the terminate or raise
    // call returned.
    TerminateProcess(GetCurrentProcess(), 137);
#else
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

std::string_view NameOf(WriteStep step) {
    switch (step) {
        case WriteStep::AttemptCommitted:
            return "attempt-committed";
        case WriteStep::Written:
            return "written";
        case WriteStep::OutcomeCommitted:
            return "outcome-committed";
    }
    return "";
}

}  // namespace

std::function<void(WriteStep)> KillAtWriteStep() {
    const std::string_view point = KillPoint();
    // An unset or empty variable gives an empty function, so callers can test it before calling.
    // An unknown name gives a callback that never fires.
    if (point.empty()) return {};
    return [point](WriteStep step) {
        if (NameOf(step) == point) KillThisProgram();
    };
}

RegisterHooks RegisterSettings() {
    RegisterHooks settings;
    if (KillPoint() == "attempt-uncommitted")
        settings.beforeAttemptCommit = [] { KillThisProgram(); };
    return settings;
}

}  // namespace vorn::ui
