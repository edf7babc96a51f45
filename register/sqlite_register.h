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

#include "register.h"

struct sqlite3;

namespace vorn {

// Settings that the tests and the benchmark change.
struct SqliteRegisterSettings {
    // How long to wait for another program's lock before refusing.
    int busyTimeoutMs = 3000;
    // The SQLite VFS to use; empty: the default one. The tests inject faults through their own.
    std::string vfs;
    // Called inside the attempt's transaction, just before its commit.
    std::function<void()> beforeAttemptCommit;
};

class SqliteRegister : public Register {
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
    std::optional<StoredJob> UnfinishedJob(const std::string& site) override;

    std::int64_t Count() override;
    void ForEach(const std::function<void(const StoredRecord&)>& visit) override;
    // SQLite's quick_check of the whole file.
    void CheckIntegrity() override;
    std::string Where() const override { return pathText_; }
    std::unique_ptr<Register> OpenAnother() const override;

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

}  // namespace vorn
