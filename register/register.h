// A register of written tags, wherever it is kept: an SQLite file on this computer, or a
// PostgreSQL server that several desks share. Both keep the same promises: an attempt is
// committed before MF_Write and its outcome after it, and no record is ever changed or deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "series_job.h"
#include "write_register.h"

namespace vorn {

// The program that writes the records, and where.
struct RegisterWriter {
    std::string edition;  // "VORN" or "VORN V2"
    std::string version;  // the program's version
    std::string desk;     // the desk's name: the computer's, unless one was set
};

// An attempt as it is stored, with its outcome and what the register adds to it.
struct StoredRecord {
    std::int64_t attempt = 0;
    WriteIntent intent;
    std::optional<WriteOutcome> outcome;  // empty: not known
    std::int64_t outcomeTimeUtcMs = 0;
    std::string edition;
    std::string version;
    std::string desk;
};

// A series job as it is stored, with where it got to.
struct StoredJob {
    std::int64_t job = 0;
    std::int64_t createdUtcMs = 0;
    SeriesSettings settings;
    std::uint32_t next = 0;  // the next free number's index: past every number it attempted
    JobState state = JobState::Running;
    std::string desk;
};

class Register : public WriteRegister, public JobStore {
  public:
    // The latest job of this site, made at this desk, that was neither finished nor stopped: a
    // crash, a closed window or a failure interrupted it. Never creates the register.
    virtual std::optional<StoredJob> UnfinishedJob(const std::string& site) = 0;
    // These never create it: a missing register throws RegisterError.
    virtual std::int64_t Count() = 0;
    // Every attempt, oldest first, from one consistent view. A record that cannot be right
    // throws RegisterError (Damaged).
    virtual void ForEach(const std::function<void(const StoredRecord&)>& visit) = 0;
    // The store's own check of itself, before an export. Throws RegisterError (Damaged).
    virtual void CheckIntegrity() = 0;
    // Where it is, for the About box, the export and the messages: the file's path, or the
    // server and database without any password (UTF-8).
    virtual std::string Where() const = 0;
    // A second connection to the same register, for reading while this one writes.
    virtual std::unique_ptr<Register> OpenAnother() const = 0;
};

// The words in which registers keep a tag type, a view and a job's state.
const char* TagTypeName(TagType type);
const char* ViewName(View view);
const char* JobStateName(JobState state);
// Now, as registers record it: milliseconds since 1970-01-01 00:00 UTC.
std::int64_t NowUtcMs();

// The five bytes B4..B0 as one 40-bit number, the form in which registers keep them.
std::int64_t PackCardId(const CardId& id);
CardId UnpackCardId(std::int64_t packed);

}  // namespace vorn
