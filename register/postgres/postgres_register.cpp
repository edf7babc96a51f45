/*
 * Keeps a register of card-write attempts, jobs and their outcomes in a PostgreSQL schema named
 * vorn, reached through a SqlSession from Connect. Every public method first calls Session, which
 * reuses the open session or connects again (asking for a password when needed), applies the
 * timeouts and checks the register's version. Each method then sends parameterised SQL and turns
 * the SqlError it may throw into a RegisterError through ProblemOf. Reserve takes an advisory lock
 * on the credential, looks for an earlier write and only then inserts, all in one transaction.
 * Initialise makes the tables, the triggers that refuse changes, and the desks' role.
 */
#include "postgres_register.h"

#include <chrono>
#include <utility>

#include "sql_session.h"

namespace vorn::postgres {
namespace {

// The register's tables, as the owner makes them. Each statement is sent on its own: the
// extended protocol takes one at a time.
constexpr const char* kSchema[] = {
    "CREATE SCHEMA vorn",
    "CREATE TABLE vorn.register_info ("
    " schema_version integer NOT NULL,"
    " made_utc_ms bigint NOT NULL)",
    "CREATE TABLE vorn.jobs ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " time_utc_ms bigint NOT NULL CHECK (time_utc_ms > 0),"
    " site text NOT NULL,"
    " desk text NOT NULL,"
    " view text NOT NULL CHECK (view IN ('WG34', 'WG26')),"
    " version integer NOT NULL CHECK (version BETWEEN 0 AND 255),"
    " facility integer NOT NULL CHECK (facility BETWEEN 0 AND 255),"
    " first bigint NOT NULL CHECK (first BETWEEN 0 AND 4294967295),"
    " count bigint NOT NULL CHECK (count BETWEEN 1 AND 4294967296),"
    " tag_type text NOT NULL CHECK (tag_type IN ('T5577', 'EM4305')),"
    " locked integer NOT NULL CHECK (locked IN (0, 1)),"
    " verify integer NOT NULL CHECK (verify IN (0, 1)))",
    "CREATE TABLE vorn.job_states ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " job bigint NOT NULL REFERENCES vorn.jobs (id),"
    " time_utc_ms bigint NOT NULL CHECK (time_utc_ms > 0),"
    " next bigint NOT NULL CHECK (next >= 0),"
    " state text NOT NULL CHECK (state IN ('running', 'paused', 'stopped', 'done')))",
    "CREATE INDEX job_states_by_job ON vorn.job_states (job)",
    "CREATE TABLE vorn.attempts ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " time_utc_ms bigint NOT NULL CHECK (time_utc_ms > 0),"
    " site text NOT NULL,"
    " desk text NOT NULL,"
    " edition text NOT NULL CHECK (edition <> ''),"
    " program_version text NOT NULL,"
    " tag_type text NOT NULL CHECK (tag_type IN ('T5577', 'EM4305')),"
    " locked integer NOT NULL CHECK (locked IN (0, 1)),"
    " view text NOT NULL CHECK (view IN ('WG34', 'WG26')),"
    " card_id bigint NOT NULL CHECK (card_id BETWEEN 0 AND 1099511627775),"
    " number32 bigint NOT NULL CHECK (number32 = card_id & 4294967295),"
    " low24 bigint NOT NULL CHECK (low24 = card_id & 16777215),"
    " job bigint REFERENCES vorn.jobs (id))",
    "CREATE INDEX attempts_by_job ON vorn.attempts (job) WHERE job IS NOT NULL",
    "CREATE INDEX attempts_by_number ON vorn.attempts (site, number32)",
    "CREATE INDEX attempts_by_low24 ON vorn.attempts (site, low24)",
    "CREATE TABLE vorn.outcomes ("
    " attempt bigint PRIMARY KEY REFERENCES vorn.attempts (id),"
    " time_utc_ms bigint NOT NULL CHECK (time_utc_ms > 0),"
    " write_status integer NOT NULL,"
    " readback_status integer,"
    " readback_id bigint CHECK (readback_id BETWEEN 0 AND 1099511627775),"
    " may_be_on_tag integer NOT NULL CHECK (may_be_on_tag IN (0, 1)))",
    // No record is ever changed or deleted, by anyone; the desks could not anyway.
    "CREATE FUNCTION vorn.refuse_change() RETURNS trigger LANGUAGE plpgsql AS "
    "'BEGIN RAISE EXCEPTION ''the records of a VORN register are never changed or deleted'' "
    "USING ERRCODE = ''insufficient_privilege''; END'",
};
// Each of these tables gets two triggers in Initialise, one for UPDATE OR DELETE and one for
// TRUNCATE. CheckIntegrity therefore expects 2 × 5 = 10 triggers calling vorn.refuse_change.
constexpr const char* kTables[] = {"register_info", "jobs", "job_states", "attempts", "outcomes"};
// Made NOLOGIN in Initialise when missing. It may read register_info, and read and insert into the
// four record tables.
constexpr const char* kDeskRole = "vorn_desk";

// A lock on the credential for the rest of the transaction. Every write that SameCredential
// could match shares B2..B0, so one lock on (site, B2..B0) serialises them all, and one lock
// per transaction can never deadlock.
constexpr const char* kLockCredential =
    "SELECT pg_advisory_xact_lock(hashtext(?::text), ?::integer)";

// The latest attempt of the same 32-bit number or, when the WG26 view is involved, of the same
// B2..B0, in the site, newer than the accepted one, that may be on a tag.
constexpr const char* kLookUp =
    "SELECT * FROM ("
    "(SELECT a.id, a.time_utc_ms, a.card_id, a.view, a.desk, (o.attempt IS NOT NULL)::integer,"
    " o.write_status, o.readback_status, o.readback_id FROM vorn.attempts a"
    " LEFT JOIN vorn.outcomes o ON o.attempt = a.id"
    " WHERE a.site = ?::text AND a.number32 = ?::bigint AND a.id > ?::bigint"
    " AND (o.attempt IS NULL OR o.may_be_on_tag = 1) ORDER BY a.id DESC LIMIT 1)"
    " UNION ALL "
    "(SELECT a.id, a.time_utc_ms, a.card_id, a.view, a.desk, (o.attempt IS NOT NULL)::integer,"
    " o.write_status, o.readback_status, o.readback_id FROM vorn.attempts a"
    " LEFT JOIN vorn.outcomes o ON o.attempt = a.id"
    " WHERE a.site = ?::text AND a.low24 = ?::bigint AND a.id > ?::bigint"
    " AND (?::integer = 1 OR a.view = 'WG26')"
    " AND (o.attempt IS NULL OR o.may_be_on_tag = 1) ORDER BY a.id DESC LIMIT 1)"
    ") latest ORDER BY 1 DESC LIMIT 1";

// Every parameter travels as text, and the SQL casts it with ?::bigint or ?::integer.
std::string Text(std::int64_t value) { return std::to_string(value); }

// Gives 0 for a NULL column and for text that does not parse. Callers rely on this: a NULL job
// reads as 0, and an empty max() reads as version 0. std::stoll reads leading digits only, so
// "12x" gives 12.
std::int64_t Number(const Value& value) {
    if (!value) return 0;
    try {
        return std::stoll(*value);
    } catch (const std::exception&) {
        return 0;
    }
}

// Maps each Failure one to one. The return after the switch covers a value outside the listed
// enumerators.
RegisterProblem ProblemOf(Failure failure) {
    switch (failure) {
        case Failure::Unreachable:
            return RegisterProblem::ServerUnreachable;
        case Failure::TimedOut:
            return RegisterProblem::ServerTimedOut;
        case Failure::PasswordNeeded:
            return RegisterProblem::PasswordNeeded;
        case Failure::LoginRefused:
            return RegisterProblem::LoginRefused;
        case Failure::TlsRefused:
            return RegisterProblem::TlsRefused;
        case Failure::Lost:
            return RegisterProblem::ConnectionLost;
        case Failure::NoPermission:
            return RegisterProblem::NoPermission;
        case Failure::Other:
            return RegisterProblem::Failed;
    }
    return RegisterProblem::Failed;
}

// The settings of every session: the server's own limits a little inside the client's, so that
// a lock held too long ends with the server's clear answer rather than a dropped connection.
void Prepare(SqlSession& session, int timeoutSeconds) {
    // The server's limits sit half a second inside the client's. For timeoutSeconds 10, statement
    // and lock timeouts are "9500ms" and idle-in-transaction is "40s". The false argument of
    // set_config makes each setting last for the whole session, not just one transaction.
    const std::string limit = std::to_string(timeoutSeconds * 1000 - 500) + "ms";
    session.Run(
        "SELECT set_config('statement_timeout', ?::text, false),"
        " set_config('lock_timeout', ?::text, false),"
        " set_config('idle_in_transaction_session_timeout', ?::text, false),"
        " set_config('TimeZone', 'UTC', false)",
        {limit, limit, std::to_string(timeoutSeconds * 4) + "s"});
}

// The register's version in this database; nothing when it has none.
std::optional<int> SchemaVersion(SqlSession& session) {
    // to_regclass yields NULL rather than an error for a missing table, so this query works on an
    // empty database. The -1 stands for "no register here".
    const auto rows = session.Run(
        "SELECT CASE WHEN to_regclass('vorn.register_info') IS NULL THEN -1 ELSE 0 END");
    if (rows.empty() || Number(rows[0][0]) < 0) return std::nullopt;
    // max over a register_info with no row is NULL, which Number turns into 0. Session then
    // reports that case as Damaged, because the version is below 1.
    const auto version = session.Run("SELECT max(schema_version) FROM vorn.register_info");
    return version.empty() ? 0 : static_cast<int>(Number(version[0][0]));
}

// Runs `body` in a transaction, rolled back when it throws.
template <typename Body>
auto InTransaction(SqlSession& session, Body body) {
    // The body must end the transaction itself with Commit or Rollback before it returns. On any
    // exception, Rollback (which is noexcept) runs and the exception is rethrown unchanged.
    session.Begin();
    try {
        return body();
    } catch (...) {
        session.Rollback();
        throw;
    }
}

}  // namespace

PostgresRegister::PostgresRegister(std::string connection, RegisterWriter writer,
                                   PostgresRegisterSettings settings)
    : connection_(std::move(connection)),
      writer_(std::move(writer)),
      settings_(std::move(settings)),
      password_(std::make_shared<TypedPassword>()) {
    // A bad connection string does not make the constructor throw. The error is kept, and Session
    // reports it as BadConnectionString at first use.
    try {
        parsed_ = ConnectionString::Parse(connection_);
        where_ = parsed_->Describe();
    } catch (const std::invalid_argument& error) {
        where_ = "?";  // never the string itself: it may hold a password
        parseError_ = error.what();
    }
}

PostgresRegister::~PostgresRegister() = default;

std::string PostgresRegister::Where() const { return where_; }

// The copy gets its own session, made on first use. It shares password_, so a password typed for
// either one serves both. It drops the beforeAttemptCommit hook.
std::unique_ptr<Register> PostgresRegister::OpenAnother() const {
    auto another = std::make_unique<PostgresRegister>(connection_, writer_, settings_);
    another->settings_.beforeAttemptCommit = nullptr;
    another->password_ = password_;
    return another;
}

// The open session; a new one, checked, after none or a broken one.
SqlSession& PostgresRegister::Session() {
    // A session that reports Broken is thrown away, and a new connection is made in its place.
    if (session_ && !session_->Broken()) return *session_;
    session_.reset();
    if (!parsed_) throw RegisterError(RegisterProblem::BadConnectionString, where_, parseError_);
    std::unique_ptr<SqlSession> session;
    // On PasswordNeeded with an askPassword callback, the typed password is stored and the
    // connection tried again, as often as the server still asks. A refused prompt (nullopt) falls
    // through to the throw below.
    while (!session) {
        try {
            session = Connect(*parsed_, ConnectOptions{password_->Get(), settings_.timeoutSeconds});
        } catch (const SqlError& error) {
            if (error.failure() == Failure::PasswordNeeded && settings_.askPassword) {
                std::optional<std::string> typed = settings_.askPassword(where_);
                if (typed) {
                    password_->Set(std::move(typed));
                    continue;
                }
            }
            // A typed password that the server refused is asked for again next time.
            if (error.failure() == Failure::LoginRefused) password_->Set(std::nullopt);
            throw RegisterError(ProblemOf(error.failure()), where_, error.what());
        }
    }
    // session_ is set only after every check passes. A failed check leaves it empty, so the next
    // call connects afresh.
    try {
        Prepare(*session, settings_.timeoutSeconds);
        const std::optional<int> version = SchemaVersion(*session);
        if (!version) {
            throw RegisterError(RegisterProblem::NotInitialised, where_,
                                "this database has no VORN register yet");
        }
        // The three outcomes of SchemaVersion: none means NotInitialised, above
        // kServerSchemaVersion means a newer program made it, and below 1 means the version row is
        // missing.
        if (*version > kServerSchemaVersion) {
            throw RegisterError(RegisterProblem::MadeByNewerVersion, where_,
                                "it was made by a newer version of VORN (register version " +
                                    std::to_string(*version) + ")");
        }
        if (*version < 1) {
            throw RegisterError(RegisterProblem::Damaged, where_, "its version record is gone");
        }
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_, error.what());
    }
    session_ = std::move(session);
    return *session_;
}

std::optional<EarlierWrite> PostgresRegister::LookUp(SqlSession& session, const WriteIntent& intent,
                                                     std::optional<std::int64_t> accepted) {
    // The two masks give the number32 (low 32 bits) and low24 (low 24 bits) columns. The schema's
    // CHECK constraints hold these to the same values, so the indexes on (site, number32) and
    // (site, low24) serve the two halves of kLookUp.
    const std::int64_t packed = PackCardId(intent.id);
    // Without an accepted attempt, "0" is used. Identity keys start at 1, so a.id > 0 passes every
    // row.
    const std::string after = Text(accepted.value_or(0));
    // The order follows kLookUp's placeholders: site, number32, after, then site, low24, after,
    // and the flag. A flag of 1 (a WG26 intent) lets the low24 branch match attempts in either
    // view; a flag of 0 limits it to WG26 attempts.
    const auto rows = session.Run(
        kLookUp, {intent.site, Text(packed & 0xFFFFFFFF), after, intent.site,
                  Text(packed & 0xFFFFFF), after, intent.view == View::WG26 ? "1" : "0"});
    // The outer ORDER BY 1 DESC LIMIT 1 leaves at most the newer of the two branches' rows.
    if (rows.empty()) return std::nullopt;
    const Row& row = rows[0];
    EarlierWrite earlier;
    earlier.attempt = Number(row[0]);
    earlier.timeUtcMs = Number(row[1]);
    earlier.id = UnpackCardId(Number(row[2]));
    earlier.view = row[3] == "WG26" ? View::WG26 : View::WG34;
    earlier.desk = row[4].value_or("");
    // row[5] is 1 only when an outcome row exists. readback_id is stored only for readback status
    // 0, so with another status row[8] is NULL and unpacks from 0.
    if (Number(row[5]) != 0) {
        WriteOutcome outcome;
        outcome.writeStatus = static_cast<std::int32_t>(Number(row[6]));
        if (row[7]) {
            outcome.readBack =
                ReadBack{static_cast<std::int32_t>(Number(row[7])), UnpackCardId(Number(row[8]))};
        }
        earlier.outcome = outcome;
    }
    // The SQL matched on equal low bits only. A row that SameCredential then rejects is reported
    // as a damaged register, not skipped.
    const auto match = SameCredential(intent.id, intent.view, earlier.id, earlier.view);
    if (!match) {
        throw RegisterError(RegisterProblem::Damaged, where_,
                            "its index does not match its records");
    }
    earlier.match = *match;
    return earlier;
}

// A plain read in autocommit, taking no lock. Its answer may change before a later Reserve.
std::optional<EarlierWrite> PostgresRegister::Find(const WriteIntent& intent) {
    SqlSession& session = Session();
    try {
        return LookUp(session, intent, std::nullopt);
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot look the number up: " + std::string(error.what()));
    }
}

Reservation PostgresRegister::Reserve(const WriteIntent& intent,
                                      std::optional<std::int64_t> accepted) {
    SqlSession& session = Session();
    try {
        return InTransaction(session, [&]() -> Reservation {
            // The lock key is the site's hash and the credential's low 24 bits. These always fit
            // the integer cast, since 0xFFFFFF is below 2^31.
            const std::int64_t packed = PackCardId(intent.id);
            // Another desk writing the same credential waits here until this one commits, then
            // finds this attempt.
            session.Run(kLockCredential, {intent.site, Text(packed & 0xFFFFFF)});
            // Rollback ends the transaction and, with it, the advisory lock. The earlier write is
            // returned and nothing is inserted.
            if (auto earlier = LookUp(session, intent, accepted)) {
                session.Rollback();
                return Reservation{std::nullopt, earlier};
            }
            // A job of 0 is stored as NULL, meaning the attempt belongs to no job.
            const auto rows = session.Run(
                "INSERT INTO vorn.attempts (time_utc_ms, site, desk, edition, program_version,"
                " tag_type, locked, view, card_id, number32, low24, job) VALUES (?::bigint,"
                " ?::text, ?::text, ?::text, ?::text, ?::text, ?::integer, ?::text, ?::bigint,"
                " ?::bigint, ?::bigint, ?::bigint) RETURNING id",
                {Text(intent.timeUtcMs), intent.site, writer_.desk, writer_.edition,
                 writer_.version, TagTypeName(intent.tagType), intent.locked ? "1" : "0",
                 ViewName(intent.view), Text(packed), Text(packed & 0xFFFFFFFF),
                 Text(packed & 0xFFFFFF), intent.job != 0 ? Value(Text(intent.job)) : Value()});
            if (rows.empty()) throw SqlError(Failure::Other, "the server gave no attempt key");
            const std::int64_t attempt = Number(rows[0][0]);
            // Runs after the insert and before the commit, while the credential lock is still
            // held. A desk waiting on the same credential stays blocked meanwhile.
            if (settings_.beforeAttemptCommit) settings_.beforeAttemptCommit();
            // Only after this commit can another desk's LookUp see the new attempt. If the commit
            // throws, InTransaction rolls back and the error becomes "cannot record the attempt".
            session.Commit();
            return Reservation{attempt, std::nullopt};
        });
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot record the attempt: " + std::string(error.what()));
    }
}

// Runs in autocommit, with no transaction. outcomes.attempt is the primary key, so a second
// Complete for the same attempt is refused by the server.
void PostgresRegister::Complete(std::int64_t attempt, const WriteOutcome& outcome) {
    SqlSession& session = Session();
    try {
        // Whether it may be on the tag is worked out from the ID the attempt sent.
        const auto sent =
            session.Run("SELECT card_id FROM vorn.attempts WHERE id = ?::bigint", {Text(attempt)});
        if (sent.empty()) {
            throw RegisterError(RegisterProblem::Damaged, where_,
                                "attempt " + Text(attempt) + " is missing");
        }
        // MayBeOnTag is judged against the ID this attempt stored, not against the read-back ID.
        const CardId sentId = UnpackCardId(Number(sent[0][0]));
        Value readStatus, readId;
        if (outcome.readBack) {
            readStatus = Text(outcome.readBack->status);
            // A read-back ID is kept only when the read-back status is 0. Otherwise readback_id
            // stays NULL.
            if (outcome.readBack->status == 0) readId = Text(PackCardId(outcome.readBack->id));
        }
        session.Run(
            "INSERT INTO vorn.outcomes (attempt, time_utc_ms, write_status, readback_status,"
            " readback_id, may_be_on_tag) VALUES (?::bigint, ?::bigint, ?::integer, ?::integer,"
            " ?::bigint, ?::integer)",
            {Text(attempt), Text(NowUtcMs()), Text(outcome.writeStatus), readStatus, readId,
             outcome.MayBeOnTag(sentId) ? "1" : "0"});
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot record the outcome: " + std::string(error.what()));
    }
}

// One autocommit insert. The new identity comes back through RETURNING and is read with Number.
std::int64_t PostgresRegister::CreateJob(const SeriesSettings& settings) {
    SqlSession& session = Session();
    try {
        const auto rows = session.Run(
            "INSERT INTO vorn.jobs (time_utc_ms, site, desk, view, version, facility, first,"
            " count, tag_type, locked, verify) VALUES (?::bigint, ?::text, ?::text, ?::text,"
            " ?::integer, ?::integer, ?::bigint, ?::bigint, ?::text, ?::integer, ?::integer)"
            " RETURNING id",
            {Text(NowUtcMs()), settings.site, writer_.desk, ViewName(settings.view),
             Text(settings.version), Text(settings.facility), Text(settings.first),
             Text(settings.count), TagTypeName(settings.tagType), settings.locked ? "1" : "0",
             settings.verify ? "1" : "0"});
        if (rows.empty()) throw SqlError(Failure::Other, "the server gave no job key");
        return Number(rows[0][0]);
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot record the job: " + std::string(error.what()));
    }
}

// Job states are only ever appended. The current state is the row with the highest id for the job,
// as UnfinishedJob reads it.
void PostgresRegister::RecordJobState(std::int64_t job, std::uint32_t next, JobState state) {
    SqlSession& session = Session();
    try {
        session.Run(
            "INSERT INTO vorn.job_states (job, time_utc_ms, next, state)"
            " VALUES (?::bigint, ?::bigint, ?::bigint, ?::text)",
            {Text(job), Text(NowUtcMs()), Text(next), JobStateName(state)});
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot record the job's state: " + std::string(error.what()));
    }
}

// Only the newest job of this site and desk is considered, and the inner JOIN skips jobs that have
// no state row. If that job's latest state is stopped or done, the result is nothing, even when an
// older job was left unfinished.
std::optional<StoredJob> PostgresRegister::UnfinishedJob(const std::string& site) {
    SqlSession& session = Session();
    try {
        const auto rows = session.Run(
            "SELECT j.id, j.time_utc_ms, j.view, j.version, j.facility, j.first, j.count,"
            " j.tag_type, j.locked, j.verify, s.next, s.state, j.desk,"
            // A crash between a write and the job's own record leaves the record behind: the
            // job goes on past every number it attempted.
            " (SELECT max(CASE WHEN j.view = 'WG26' THEN a.card_id & 65535"
            "  ELSE a.card_id & 4294967295 END) FROM vorn.attempts a WHERE a.job = j.id)"
            " FROM vorn.jobs j JOIN vorn.job_states s ON s.id ="
            " (SELECT max(id) FROM vorn.job_states WHERE job = j.id)"
            " WHERE j.site = ?::text AND j.desk = ?::text ORDER BY j.id DESC LIMIT 1",
            {site, writer_.desk});
        if (rows.empty()) return std::nullopt;
        const Row& row = rows[0];
        const std::string state = row[11].value_or("");
        // Only running and paused jobs count as unfinished.
        if (state != "running" && state != "paused") return std::nullopt;
        StoredJob job;
        job.job = Number(row[0]);
        job.createdUtcMs = Number(row[1]);
        SeriesSettings& s = job.settings;
        s.view = row[2] == "WG26" ? View::WG26 : View::WG34;
        s.version = static_cast<std::uint8_t>(Number(row[3]));
        s.facility = static_cast<std::uint8_t>(Number(row[4]));
        s.first = static_cast<std::uint32_t>(Number(row[5]));
        s.count = static_cast<std::uint32_t>(Number(row[6]));
        s.tagType = row[7] == "EM4305" ? TagType::EM4305 : TagType::T5577;
        s.locked = Number(row[8]) != 0;
        s.verify = Number(row[9]) != 0;
        s.site = site;
        job.next = static_cast<std::uint32_t>(Number(row[10]));
        job.state = state == "paused" ? JobState::Paused : JobState::Running;
        job.desk = row[12].value_or("");
        // For example, with first 1000, a stored next of 5, and attempts up to 1007, index is 7
        // and next becomes 8. A highest attempt below first gives a negative index and leaves next
        // as stored.
        if (row[13]) {
            const std::int64_t index = Number(row[13]) - s.first;
            if (index >= 0 && index + 1 > job.next)
                job.next = static_cast<std::uint32_t>(index + 1);
        }
        return job;
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot read the jobs: " + std::string(error.what()));
    }
}

// count(*) always returns one row. The empty check only guards against a missing result.
std::int64_t PostgresRegister::Count() {
    SqlSession& session = Session();
    try {
        const auto rows = session.Run("SELECT count(*) FROM vorn.attempts");
        return rows.empty() ? 0 : Number(rows[0][0]);
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot count the records: " + std::string(error.what()));
    }
}

// Reads every attempt with its outcome in id order, and hands each to visit while the transaction
// is open. If visit throws, InTransaction rolls the transaction back and the cursor goes with it.
void PostgresRegister::ForEach(const std::function<void(const StoredRecord&)>& visit) {
    SqlSession& session = Session();
    try {
        InTransaction(session, [&] {
            // One snapshot for the whole export, read in batches through a cursor so that a
            // register of millions never sits in memory at once.
            session.Run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
            session.Run(
                "DECLARE records NO SCROLL CURSOR FOR"
                " SELECT a.id, a.time_utc_ms, a.site, a.desk, a.edition, a.program_version,"
                " a.tag_type, a.locked, a.view, a.card_id, (o.attempt IS NOT NULL)::integer,"
                " o.time_utc_ms, o.write_status, o.readback_status, o.readback_id, a.job"
                " FROM vorn.attempts a LEFT JOIN vorn.outcomes o ON o.attempt = a.id"
                " ORDER BY a.id");
            while (true) {
                // A cursor without WITH HOLD lives only in this transaction. An empty batch means
                // every row has been read, and the Commit below closes the cursor.
                const auto rows = session.Run("FETCH 5000 FROM records");
                if (rows.empty()) break;
                for (const Row& row : rows) {
                    StoredRecord stored;
                    stored.attempt = Number(row[0]);
                    WriteIntent& intent = stored.intent;
                    intent.timeUtcMs = Number(row[1]);
                    intent.site = row[2].value_or("");
                    stored.desk = row[3].value_or("");
                    stored.edition = row[4].value_or("");
                    stored.version = row[5].value_or("");
                    intent.tagType = row[6] == "EM4305" ? TagType::EM4305 : TagType::T5577;
                    intent.locked = Number(row[7]) != 0;
                    intent.view = row[8] == "WG26" ? View::WG26 : View::WG34;
                    intent.id = UnpackCardId(Number(row[9]));
                    // A NULL job column reads as 0 through Number.
                    intent.job = Number(row[15]);
                    if (Number(row[10]) != 0) {
                        WriteOutcome outcome;
                        stored.outcomeTimeUtcMs = Number(row[11]);
                        outcome.writeStatus = static_cast<std::int32_t>(Number(row[12]));
                        if (row[13]) {
                            outcome.readBack = ReadBack{static_cast<std::int32_t>(Number(row[13])),
                                                        UnpackCardId(Number(row[14]))};
                        }
                        stored.outcome = outcome;
                    }
                    visit(stored);
                }
            }
            session.Commit();
        });
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot read the records: " + std::string(error.what()));
    }
}

// The triggers are counted in schema vorn by the function they call. The expected count is tied to
// kTables, so adding a table there changes the expectation.
void PostgresRegister::CheckIntegrity() {
    SqlSession& session = Session();
    try {
        // Every table must still refuse changes: a register whose triggers were dropped no
        // longer keeps its promise.
        const auto rows = session.Run(
            "SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid"
            " JOIN pg_namespace n ON n.oid = c.relnamespace"
            " WHERE n.nspname = 'vorn' AND t.tgfoid = 'vorn.refuse_change()'::regprocedure");
        // For five tables this is 10.
        const std::int64_t expected = 2 * static_cast<std::int64_t>(std::size(kTables));
        if (rows.empty() || Number(rows[0][0]) != expected) {
            throw RegisterError(RegisterProblem::Damaged, where_,
                                "its records are no longer protected from changes");
        }
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), where_,
                            "cannot check it: " + std::string(error.what()));
    }
}

// Returns true when this call made the register, and false when one already exists at a supported
// version. It uses its own connection, with no shared password, and asks for a password at most
// once.
bool PostgresRegister::Initialise(const std::string& connection,
                                  const PostgresRegisterSettings& settings) {
    PostgresRegister owner(connection, RegisterWriter{}, settings);
    // Session throws the stored parse error as BadConnectionString.
    if (!owner.parsed_) owner.Session();  // throws the parse error
    std::unique_ptr<SqlSession> session;
    std::optional<std::string> typed;
    while (!session) {
        try {
            session = Connect(*owner.parsed_, ConnectOptions{typed, settings.timeoutSeconds});
        } catch (const SqlError& error) {
            if (error.failure() == Failure::PasswordNeeded && settings.askPassword && !typed) {
                typed = settings.askPassword(owner.where_);
                if (typed) continue;
            }
            throw RegisterError(ProblemOf(error.failure()), owner.where_, error.what());
        }
    }
    try {
        Prepare(*session, settings.timeoutSeconds);
        return InTransaction(*session, [&] {
            // Two administrators at once: the second waits, then finds the register made.
            session->Run("SELECT pg_advisory_xact_lock(hashtext('vorn.register'))");
            if (const std::optional<int> version = SchemaVersion(*session)) {
                if (*version > kServerSchemaVersion) {
                    throw RegisterError(RegisterProblem::MadeByNewerVersion, owner.where_,
                                        "it was made by a newer version of VORN (register "
                                        "version " +
                                            std::to_string(*version) + ")");
                }
                // The register already exists: the rollback releases the lock, and nothing is
                // made.
                session->Rollback();
                return false;
            }
            // Each statement goes separately, because one Run carries one statement.
            for (const char* statement : kSchema) session->Run(statement);
            for (const char* table : kTables) {
                const std::string name = std::string("vorn.") + table;
                // For table jobs this makes jobs_never_changed, a row trigger for UPDATE OR
                // DELETE, and jobs_never_emptied, a statement trigger for TRUNCATE.
                for (const char* event : {"UPDATE OR DELETE", "TRUNCATE"}) {
                    const bool rows = std::string(event) != "TRUNCATE";
                    std::string trigger = std::string("CREATE TRIGGER ") + table +
                                          (rows ? "_never_changed" : "_never_emptied");
                    trigger += std::string(" BEFORE ") + event + " ON " + name;
                    trigger += rows ? " FOR EACH ROW" : " FOR EACH STATEMENT";
                    trigger += " EXECUTE FUNCTION vorn.refuse_change()";
                    session->Run(trigger);
                }
            }
            session->Run(
                "INSERT INTO vorn.register_info (schema_version, made_utc_ms)"
                " VALUES (?::integer, ?::bigint)",
                {std::to_string(kServerSchemaVersion), Text(NowUtcMs())});
            // The desks' role: it reads and adds records, and nothing else.
            const auto role = session->Run("SELECT count(*) FROM pg_roles WHERE rolname = ?::text",
                                           {std::string(kDeskRole)});
            // PostgreSQL roles belong to the whole cluster, so the role may already exist from
            // another database. It is created only when missing.
            if (role.empty() || Number(role[0][0]) == 0) {
                session->Run(std::string("CREATE ROLE ") + kDeskRole + " NOLOGIN");
            }
            // After this, only the owner and roles granted usage (the desk role below) can reach
            // objects in schema vorn.
            session->Run(std::string("REVOKE ALL ON SCHEMA vorn FROM PUBLIC"));
            session->Run(std::string("GRANT USAGE ON SCHEMA vorn TO ") + kDeskRole);
            session->Run(std::string("GRANT SELECT ON vorn.register_info TO ") + kDeskRole);
            session->Run(std::string("GRANT SELECT, INSERT ON vorn.jobs, vorn.job_states,"
                                     " vorn.attempts, vorn.outcomes TO ") +
                         kDeskRole);
            // Commits everything at once. Any failure before this point leaves no partial register
            // behind.
            session->Commit();
            return true;
        });
    } catch (const SqlError& error) {
        throw RegisterError(ProblemOf(error.failure()), owner.where_,
                            "cannot make the register: " + std::string(error.what()));
    }
}

}  // namespace vorn::postgres
