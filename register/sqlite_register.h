// The register of written tags in an SQLite file: one attempt per write, committed before
// MF_Write, and one outcome per attempt after it; neither is ever changed or deleted. The file is
// opened at the first use, not when this object is made.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "series_job.h"
#include "write_register.h"

struct sqlite3;

namespace vorn {

// The program that writes the records, and where.
struct RegisterWriter {
    std::string edition;  // "VORN" or "VORN V2"
    std::string version;  // the program's version
    std::string desk;     // the computer's name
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

// Settings that the tests and the benchmark change.
struct SqliteRegisterSettings {
    // How long to wait for another program's lock before refusing.
    int busyTimeoutMs = 3000;
    // The SQLite VFS to use; empty: the default one. The tests inject faults through their own.
    std::string vfs;
    // Called inside the attempt's transaction, just before its commit.
    std::function<void()> beforeAttemptCommit;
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

class SqliteRegister : public WriteRegister, public JobStore {
  public:
    // An empty path means that no folder for it could be found; every use then fails.
    SqliteRegister(std::filesystem::path path, RegisterWriter writer,
                   SqliteRegisterSettings settings = {});
    ~SqliteRegister() override;
    SqliteRegister(const SqliteRegister&) = delete;
    SqliteRegister& operator=(const SqliteRegister&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Both create the file (and its folder) when there is none yet.
    Reservation Reserve(const WriteIntent& intent, std::optional<std::int64_t> accepted) override;
    void Complete(std::int64_t attempt, const WriteOutcome& outcome) override;
    std::optional<EarlierWrite> Find(const WriteIntent& intent) override;

    std::int64_t CreateJob(const SeriesSettings& settings) override;
    void RecordJobState(std::int64_t job, std::uint32_t next, JobState state) override;
    // The latest job of this site, made at this desk, that was neither finished nor stopped: a
    // crash, a closed window or a failure interrupted it. Never creates the register.
    std::optional<StoredJob> UnfinishedJob(const std::string& site);

    // These never create it: a missing file throws RegisterError.
    std::int64_t Count();
    // Every attempt, oldest first, from one consistent view of the file. A record that cannot
    // be right throws RegisterError (Damaged).
    void ForEach(const std::function<void(const StoredRecord&)>& visit);
    // SQLite's own check of the whole file. Throws RegisterError (Damaged) when it fails.
    void CheckIntegrity();

  private:
    struct Statements;
    void Open(bool create);
    void CheckFileBeforeOpening(bool create, bool& createNew, int waitedMs = 0);
    void Migrate(int fromVersion);
    void Exec(const char* sql, const char* what);
    static int WaitForLock(void* self, int tries);
    [[noreturn]] void Fail(const std::string& what) const;
    [[noreturn]] void Fail(RegisterProblem problem, const std::string& what) const;
    std::optional<EarlierWrite> Earlier(int statement, const WriteIntent& intent,
                                        std::optional<std::int64_t> accepted);
    std::optional<EarlierWrite> LookUp(const WriteIntent& intent,
                                       std::optional<std::int64_t> accepted);

    std::filesystem::path path_;
    std::string pathText_;
    RegisterWriter writer_;
    SqliteRegisterSettings settings_;
    sqlite3* db_ = nullptr;
    mutable std::chrono::steady_clock::time_point lockWaitStart_;
    std::unique_ptr<Statements> statements_;
};

// The five bytes B4..B0 as one 40-bit number, the form in which the register keeps them.
std::int64_t PackCardId(const CardId& id);
CardId UnpackCardId(std::int64_t packed);

}  // namespace vorn
