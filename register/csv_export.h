// The register as a CSV file for an access-control system: RFC 4180, UTF-8, a header row, one
// row per record, oldest first.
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
std::string CsvHeader();
std::string CsvRow(const StoredRecord& stored, const UtcOffset& offset);
// "written", "verified", "not verified (...)" or "failed (status N)".
std::string Outcome(const WriteRecord& record);

// Writes every record to file; an existing file is replaced only once the new one is complete.
// Returns the number of records. Throws RegisterError, ExportError.
std::int64_t ExportRegister(SqliteRegister& source, const std::filesystem::path& file,
                            const UtcOffset& offset = SystemUtcOffset);

}  // namespace vorn
