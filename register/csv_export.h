// The register as a CSV file for an access-control system: RFC 4180, UTF-8, a header row, one
// row per attempt, oldest first.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "local_time.h"
#include "sqlite_register.h"

namespace vorn {

// The export file cannot be written; the reason names it.
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);
// A text that someone typed, as a field that a spreadsheet shows and never runs as a formula.
std::string CsvText(std::string_view text);
std::string CsvHeader();
std::string CsvRow(const StoredRecord& stored, const UtcOffset& offset);
// "written", "verified", "not verified (...)", "failed (status N)" or "not known (...)".
std::string OutcomeText(const StoredRecord& stored);

// Writes every record to file, after SQLite's own check of the register; an existing file is
// replaced only once the new one is complete, and never when it is the register itself or one
// of its journals. `job`, when not 0, keeps the rows of that series job only. Returns the number
// of records. Throws RegisterError, ExportError.
std::int64_t ExportRegister(Register& source, const std::filesystem::path& file,
                            const UtcOffset& offset = SystemUtcOffset, std::int64_t job = 0);

}  // namespace vorn
