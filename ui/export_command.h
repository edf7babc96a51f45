// "--export FILE": the register written to a CSV file without opening a window, for scripts.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frm_rw_layout.h"
#include "register_choice.h"

namespace vorn::ui {

inline constexpr const char* kExportOption = "--export";

// Nothing when the arguments (UTF-8, the program's name excluded) do not ask for an export.
// Otherwise exports to the file named after the option and returns the exit code: 0 when every
// record was written; else non-zero, with the reason on errors.
std::optional<int> RunExportCommand(const std::vector<std::string>& arguments, Edition edition,
                                    std::ostream& errors, const RegisterChoice& saved = {});

// Exports the register chosen in the window (`saved`) to file (UTF-8); the exit code as above.
int ExportForScript(const std::string& file, Edition edition, std::ostream& errors,
                    const RegisterChoice& saved);

}  // namespace vorn::ui
