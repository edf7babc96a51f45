// The register of written tags on a PostgreSQL server that several desks share. The server does
// what the SQLite file's lock does for one computer: a transaction-level advisory lock on the
// credential serialises the writers of one credential across every desk, from the look-up to the
// commit of the attempt. The records are append-only at the server: the desks' role may only
// insert and select, and triggers refuse any change.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "connection_string.h"
#include "register.h"

namespace vorn::postgres {

class SqlSession;

struct PostgresRegisterSettings {
    // How long to connect, and to wait for an answer or another desk's lock.
    int timeoutSeconds = 5;
    // Called inside the attempt's transaction, just before its commit.
    std::function<void()> beforeAttemptCommit;
    // Asked when the server wants a password that no password file gives: the password, or
    // nothing when the user declines. It is kept in memory only, for this program's run.
    std::function<std::optional<std::string>(const std::string& where)> askPassword;
};

class PostgresRegister : public Register {
  public:
    // Connects at the first use, not here.
    PostgresRegister(std::string connection, RegisterWriter writer,
                     PostgresRegisterSettings settings = {});
    ~PostgresRegister() override;

    Reservation Reserve(const WriteIntent& intent, std::optional<std::int64_t> accepted) override;
    void Complete(std::int64_t attempt, const WriteOutcome& outcome) override;
    std::optional<EarlierWrite> Find(const WriteIntent& intent) override;
    std::int64_t CreateJob(const SeriesSettings& settings) override;
    void RecordJobState(std::int64_t job, std::uint32_t next, JobState state) override;
    std::optional<StoredJob> UnfinishedJob(const std::string& site) override;
    std::int64_t Count() override;
    void ForEach(const std::function<void(const StoredRecord&)>& visit) override;
    // The server keeps its own data whole; this checks that the register is there, of this
    // version, and still append-only.
    void CheckIntegrity() override;
    std::string Where() const override;
    std::unique_ptr<Register> OpenAnother() const override;

    // Makes the register in the connection's database, as its user (the owner): the tables,
    // their append-only triggers, and the role vorn_desk that may only insert and select.
    // Returns false when the register was already there. Throws RegisterError.
    static bool Initialise(const std::string& connection,
                           const PostgresRegisterSettings& settings = {});

  private:
    SqlSession& Session();
    std::optional<EarlierWrite> LookUp(SqlSession& session, const WriteIntent& intent,
                                       std::optional<std::int64_t> accepted);

    std::string connection_;
    RegisterWriter writer_;
    PostgresRegisterSettings settings_;
    std::optional<ConnectionString> parsed_;
    std::string where_;
    std::string parseError_;
    // The password the user typed, shared with the connections opened from this one, which
    // other threads use (the About box's count, an export).
    struct TypedPassword {
        std::mutex mutex;
        std::optional<std::string> value;
        std::optional<std::string> Get() {
            std::lock_guard lock(mutex);
            return value;
        }
        void Set(std::optional<std::string> typed) {
            std::lock_guard lock(mutex);
            value = std::move(typed);
        }
    };
    std::shared_ptr<TypedPassword> password_;
    std::unique_ptr<SqlSession> session_;
};

// The schema version that this VORN writes.
inline constexpr int kServerSchemaVersion = 1;

}  // namespace vorn::postgres
