// Where a crash test may have the program killed in the middle of a write: VORN_TEST_KILL_AT
// names the point (attempt-uncommitted, attempt-committed, written, outcome-committed), and the
// program then dies there as abruptly as a power cut or a kill -9 would end it.
#pragma once

#include <functional>

#include "card_operations.h"
#include "register_location.h"

namespace vorn::ui {

// For WriteOptions::reached: kills the program at the named write step, if one is named.
std::function<void(WriteStep)> KillAtWriteStep();
// The register's settings, with the kill inside the attempt's transaction if that is named.
RegisterHooks RegisterSettings();

}  // namespace vorn::ui
