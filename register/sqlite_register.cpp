/*
 * Keeps the register in one SQLite file that several windows may open at once. Open looks at the
 * file's bytes before SQLite touches it, creates or migrates the tables under an immediate write
 * lock, and prepares the statements that the frequent calls reuse. Each public call runs Open
 * first, so the connection is made on first use and then kept. Reserve looks up earlier attempts
 * and inserts a new one in one write transaction, and Complete records the outcome afterwards.
 * Triggers refuse any update or delete, and every failure becomes a RegisterError that names the
 * file and a problem the user can act on.
 */
#include "sqlite_register.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

namespace vorn {
namespace {

// "VORN" in the database header: tells a VORN register from any other SQLite file.
constexpr int kApplicationId = 0x564F524E;
// The layout of the tables. 1: one row per write, recorded after MF_Write; 2: attempts before
// MF_Write and outcomes after it, with the site and the desk.
constexpr int kSchemaVersion = 2;

// The CHECK clauses make the database refuse values no record can hold: card_id is limited to 40
// bits, and number32 and low24 must equal its low 32 and 24 bits, so the indexes built on them
// always agree with the ID. A null job marks an attempt outside any series job.
constexpr const char* kSchema = R"sql(
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY,
    time_utc_ms INTEGER NOT NULL CHECK (time_utc_ms > 0),
    site TEXT NOT NULL,
    desk TEXT NOT NULL,
    view TEXT NOT NULL CHECK (view IN ('WG34', 'WG26')),
    version INTEGER NOT NULL CHECK (version BETWEEN 0 AND 255),
    facility INTEGER NOT NULL CHECK (facility BETWEEN 0 AND 255),
    first INTEGER NOT NULL CHECK (first BETWEEN 0 AND 4294967295),
    count INTEGER NOT NULL CHECK (count BETWEEN 1 AND 4294967296),
    tag_type TEXT NOT NULL CHECK (tag_type IN ('T5577', 'EM4305')),
    locked INTEGER NOT NULL CHECK (locked IN (0, 1)),
    verify INTEGER NOT NULL CHECK (verify IN (0, 1))
);
CREATE TABLE job_states (
    id INTEGER PRIMARY KEY,
    job INTEGER NOT NULL REFERENCES jobs (id),
    time_utc_ms INTEGER NOT NULL CHECK (time_utc_ms > 0),
    next INTEGER NOT NULL CHECK (next >= 0),
    state TEXT NOT NULL CHECK (state IN ('running', 'paused', 'stopped', 'done'))
);
CREATE INDEX job_states_by_job ON job_states (job);
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    time_utc_ms INTEGER NOT NULL CHECK (time_utc_ms > 0),
    site TEXT NOT NULL,
    desk TEXT NOT NULL,
    edition TEXT NOT NULL,
    program_version TEXT NOT NULL,
    tag_type TEXT NOT NULL CHECK (tag_type IN ('T5577', 'EM4305')),
    locked INTEGER NOT NULL CHECK (locked IN (0, 1)),
    view TEXT NOT NULL CHECK (view IN ('WG34', 'WG26')),
    card_id INTEGER NOT NULL CHECK (card_id BETWEEN 0 AND 1099511627775),
    number32 INTEGER NOT NULL CHECK (number32 = card_id & 4294967295),
    low24 INTEGER NOT NULL CHECK (low24 = card_id & 16777215),
    job INTEGER REFERENCES jobs (id)
);
CREATE INDEX attempts_by_job ON attempts (job) WHERE job IS NOT NULL;
CREATE INDEX attempts_by_number ON attempts (site, number32);
CREATE INDEX attempts_by_low24 ON attempts (site, low24);
CREATE TABLE outcomes (
    attempt INTEGER PRIMARY KEY REFERENCES attempts (id),
    time_utc_ms INTEGER NOT NULL CHECK (time_utc_ms > 0),
    write_status INTEGER NOT NULL,
    readback_status INTEGER,
    readback_id INTEGER CHECK (readback_id BETWEEN 0 AND 1099511627775),
    may_be_on_tag INTEGER NOT NULL CHECK (may_be_on_tag IN (0, 1))
);
)sql";

// Every table keeps its records as they were written: no row is ever changed or deleted.
std::string AppendOnlyTriggers() {
    // Builds two triggers for each of the four tables, eight in all, each aborting any UPDATE or
    // DELETE with a message; for attempts these are attempts_never_changed and
    // attempts_never_deleted.
    std::string sql;
    for (const char* table : {"attempts", "outcomes", "jobs", "job_states"}) {
        for (const auto& [event, done] : {std::pair{"UPDATE", "changed"}, {"DELETE", "deleted"}}) {
            sql += std::string("CREATE TRIGGER ") + table + "_never_" + done + " BEFORE " + event +
                   " ON " + table +
                   " BEGIN SELECT RAISE(ABORT, 'the records of a VORN register "
                   "are never " +
                   done + "'); END;\n";
        }
    }
    return sql;
}

// Version 1 kept one row per write that reached MF_Write, with its outcome: each becomes an
// attempt and its outcome. Its site is the empty one; its desk is not known.
constexpr const char* kMigrateFrom1 = R"sql(
INSERT INTO attempts (id, time_utc_ms, site, desk, edition, program_version, tag_type, locked,
                      view, card_id, number32, low24)
    SELECT id, time_utc_ms, '', '', edition, program_version, tag_type, locked, view, card_id,
           card_id & 4294967295, card_id & 16777215 FROM writes;
INSERT INTO outcomes (attempt, time_utc_ms, write_status, readback_status, readback_id,
                      may_be_on_tag)
    SELECT id, time_utc_ms, write_status, readback_status, readback_id,
           CASE WHEN readback_status = 0 THEN readback_id = card_id
                WHEN write_status <> 0 AND write_status BETWEEN -32768 AND 32767 THEN 0
                ELSE 1 END
    FROM writes;
DROP TRIGGER writes_never_changed;
DROP TRIGGER writes_never_deleted;
DROP TABLE writes;
)sql";

// The latest attempt of the same 32-bit number (lookByNumber) or, when the WG26 view is
// involved, of the same B2..B0 (lookByLow24), in the site, newer than the accepted one, that
// may be on a tag: no outcome, or an outcome that says it may.
constexpr const char* kLookUpColumns =
    "SELECT a.id, a.time_utc_ms, a.card_id, a.view, a.desk, o.attempt IS NOT NULL, "
    "o.write_status, o.readback_status, o.readback_id FROM attempts a "
    "LEFT JOIN outcomes o ON o.attempt = a.id ";
// ?3 is the accepted attempt (0 when none), so only later attempts count; ordering by id
// descending with LIMIT 1 returns the newest match.
constexpr const char* kMayBeOnTag =
    " AND a.id > ?3 AND (o.attempt IS NULL OR o.may_be_on_tag = 1) ORDER BY a.id DESC LIMIT 1";

// Owns one prepared statement and finalizes it on destruction. A statement that failed to prepare
// keeps a null handle and reports this through ok(), so callers test ok() before stepping.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        code_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return code_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_;
};

// Resets the statement when the call that used it ends, however it ends.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~ResetOnExit() {
        sqlite3_reset(stmt_);
        // Clearing the bindings returns every parameter to NULL, so a later use that skips a bind
        // stores NULL rather than the previous value.
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    // SQLite gives a null pointer for a NULL column, which reads here as an empty string.
    return text ? reinterpret_cast<const char*>(text) : "";
}

// What SQLite's result code (and the system's errno behind it) means to the user.
RegisterProblem ProblemOf(int code, int systemErrno) {
    // A full disk is recognised from errno whatever SQLite's code is, so an I/O error caused by it
    // still reads as DiskFull.
    if (systemErrno == ENOSPC) return RegisterProblem::DiskFull;
    // The low byte is the primary result code; extended codes such as SQLITE_IOERR_READ keep it in
    // their low eight bits.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return RegisterProblem::Locked;
        case SQLITE_FULL:
            return RegisterProblem::DiskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return RegisterProblem::CannotWrite;
        case SQLITE_CORRUPT:
        case SQLITE_RANGE:
        case SQLITE_FORMAT:
            return RegisterProblem::Damaged;
        case SQLITE_NOTADB:
            return RegisterProblem::NotARegister;
        case SQLITE_CANTOPEN:
            return RegisterProblem::CannotRead;
        case SQLITE_IOERR:
            // Only the two read failures count as CannotRead; every other I/O error, such as a
            // failed write or sync, counts as CannotWrite.
            return code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ
                       ? RegisterProblem::CannotRead
                       : RegisterProblem::CannotWrite;
        default:
            return RegisterProblem::Failed;
    }
}

// Reads count bytes most significant first: 00 00 01 02 gives 258.
std::uint32_t BigEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Appends the suffix to the whole file name, so register.sqlite3 with -journal gives
// register.sqlite3-journal, the name SQLite uses for that file's journal.
std::filesystem::path Beside(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path companion = file;
    companion += suffix;
    return companion;
}

}  // namespace

// Prepared once per connection at the end of Open and reused by Earlier, Reserve, Complete and
// Count; each is reset after use rather than finalized.
struct SqliteRegister::Statements {
    // lookByLow24 adds ?4: when the new write is WG26, earlier attempts of every view match on
    // B2..B0; otherwise only earlier WG26 attempts do.
    explicit Statements(sqlite3* db)
        : lookByNumber(db, std::string(kLookUpColumns) + "WHERE a.site = ?1 AND a.number32 = ?2" +
                               kMayBeOnTag),
          lookByLow24(db, std::string(kLookUpColumns) +
                              "WHERE a.site = ?1 AND a.low24 = ?2 AND (?4 OR a.view = 'WG26')" +
                              kMayBeOnTag),
          insertAttempt(db,
                        "INSERT INTO attempts (time_utc_ms, site, desk, edition, "
                        "program_version, tag_type, locked, view, card_id, number32, low24, job) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"),
          insertOutcome(db,
                        "INSERT INTO outcomes (attempt, time_utc_ms, write_status, "
                        "readback_status, readback_id, may_be_on_tag) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          count(db, "SELECT count(*) FROM attempts") {}
    // Any statement that failed to prepare means the tables differ from the schema, which Open
    // reports as Damaged.
    bool ok() const {
        return lookByNumber.ok() && lookByLow24.ok() && insertAttempt.ok() && insertOutcome.ok() &&
               count.ok();
    }
    Statement lookByNumber;
    Statement lookByLow24;
    Statement insertAttempt;
    Statement insertOutcome;
    Statement count;
};

// Keeps the path also as UTF-8 text, the form that sqlite3_open_v2 and the error messages take;
// nothing is opened until the first call that needs the register.
SqliteRegister::SqliteRegister(std::filesystem::path path, RegisterWriter writer,
                               SqliteRegisterSettings settings)
    : path_(std::move(path)), writer_(std::move(writer)), settings_(std::move(settings)) {
    const std::u8string text = path_.u8string();
    pathText_.assign(text.begin(), text.end());
}

// The new connection gets the same file, writer, lock timeout and VFS, but no beforeAttemptCommit
// hook, so that hook runs only on this connection.
std::unique_ptr<Register> SqliteRegister::OpenAnother() const {
    SqliteRegisterSettings settings;
    settings.busyTimeoutMs = settings_.busyTimeoutMs;
    settings.vfs = settings_.vfs;
    return std::make_unique<SqliteRegister>(path_, writer_, std::move(settings));
}

SqliteRegister::~SqliteRegister() {
    // The statements are finalized before closing; otherwise sqlite3_close_v2 would defer the real
    // close until they were gone.
    statements_.reset();
    sqlite3_close_v2(db_);
}

void SqliteRegister::Fail(RegisterProblem problem, const std::string& what) const {
    throw RegisterError(problem, pathText_, what);
}

// The cause of SQLite's last failure, in the user's terms and in SQLite's words.
void SqliteRegister::Fail(const std::string& what) const {
    // Without a connection there is no code to ask for, so the failure is reported as plain
    // SQLITE_ERROR, which ProblemOf maps to Failed.
    const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
    // The system's error is the cause only when SQLite says the system failed it.
    const int primary = code & 0xFF;
    const bool systemFailed =
        primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
    const int systemErrno = db_ && systemFailed ? sqlite3_system_errno(db_) : 0;
    std::string detail = what;
    if (db_ && code != SQLITE_OK) detail += ": " + std::string(sqlite3_errmsg(db_));
    if (systemErrno != 0) detail += " (" + std::string(std::strerror(systemErrno)) + ")";
    throw RegisterError(ProblemOf(code, systemErrno), pathText_, detail);
}

// Another window's transactions take a few milliseconds each, with a reader call between them:
// polling often (rather than SQLite's own growing sleeps of up to 100 ms) takes the lock in one
// of those gaps instead of being overtaken by the other writer again and again.
int SqliteRegister::WaitForLock(void* self, int tries) {
    // SQLite calls this each time the lock is busy, with tries counting up from 0 during one wait;
    // returning 0 gives up with SQLITE_BUSY, and returning 1 tries again.
    const auto* reg = static_cast<const SqliteRegister*>(self);
    // The start is stored on the connection when tries is 0, so the timeout spans every retry of
    // this one wait.
    if (tries == 0) reg->lockWaitStart_ = std::chrono::steady_clock::now();
    const auto waited = std::chrono::steady_clock::now() - reg->lockWaitStart_;
    if (waited >= std::chrono::milliseconds(reg->settings_.busyTimeoutMs)) return 0;
    // The sleeps cycle through 500, 750 and on up to 2000 microseconds as tries goes from 0 to 6,
    // then repeat: try 9 sleeps 500 + 250 × 2 = 1000.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 250 * (tries % 7)));
    return 1;
}

void SqliteRegister::Exec(const char* sql, const char* what) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
}

// Looks at the file before SQLite does, so that another program's file, or what is left of a
// register, is never touched. A register is made only where there is nothing: no file, or an
// empty one, with no journal beside it that might hold its contents.
void SqliteRegister::CheckFileBeforeOpening(bool create, bool& createNew, int waitedMs) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A missing file is the one error that is not a failure here: it reads as a file that does not
    // exist yet.
    const fs::file_status status = fs::status(path_, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        Fail(RegisterProblem::CannotRead, "cannot look at it: " + error.message());
    }
    const bool exists = !error && fs::exists(status);
    error.clear();
    if (exists && !fs::is_regular_file(status)) {
        Fail(RegisterProblem::NotARegister, "it is not a file");
    }
    const std::uintmax_t size = exists ? fs::file_size(path_, error) : 0;
    if (error) Fail(RegisterProblem::CannotRead, "cannot look at it: " + error.message());
    // A size of 0 covers both a missing file and a file of zero bytes.
    if (size == 0) {
        for (const char* suffix : {"-journal", "-wal"}) {
            // An error while looking for the journal counts as the journal being there, so doubt
            // leads to waiting or failing, never to creating.
            if (!fs::exists(Beside(path_, suffix), error) && !error) continue;
            // Another window may be creating the register right now: its journal goes when it
            // is done. One that stays was left by a crash, and may hold what the file lost.
            if (waitedMs < settings_.busyTimeoutMs) {
                // Retries every 10 ms until busyTimeoutMs is spent: with a 1000 ms timeout that is
                // up to 100 checks.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                CheckFileBeforeOpening(create, createNew, waitedMs + 10);
                return;
            }
            // A journal that outlasts the whole wait is reported as damage, so the file is not
            // replaced.
            Fail(RegisterProblem::Damaged,
                 std::string("the register is ") + (exists ? "empty" : "missing") +
                     ", but its journal " + pathText_ + suffix + " is beside it");
        }
        // Opening without create stops here with Missing, which UnfinishedJob takes as meaning no
        // job at all.
        if (!create) Fail(RegisterProblem::Missing, "there is no register yet");
        createNew = true;
        return;
    }

    // The first 100 bytes of an SQLite file are its database header.
    std::array<unsigned char, 100> header{};
    std::ifstream file(path_, std::ios::binary);
    if (!file)
        Fail(RegisterProblem::CannotRead, std::string("cannot read it: ") + std::strerror(errno));
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    const std::streamsize got = file.gcount();
    constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    // Compares only as many bytes as were read, so a short file that starts like the magic passes
    // this test and is then caught as cut short.
    if (std::memcmp(header.data(), kMagic, std::min<std::size_t>(sizeof kMagic, got)) != 0) {
        Fail(RegisterProblem::NotARegister, "it is not an SQLite database");
    }
    if (got < static_cast<std::streamsize>(header.size())) {
        Fail(RegisterProblem::Damaged, "it is cut short: only " + std::to_string(got) + " bytes");
    }
    // Header bytes 68 to 71 hold the application ID, big-endian.
    if (BigEndian(&header[68], 4) != static_cast<std::uint32_t>(kApplicationId)) {
        Fail(RegisterProblem::NotARegister, "it is another program's database");
    }
}

void SqliteRegister::Open(bool create) {
    // Once the statements exist, the connection is open and checked, so every later call returns
    // at once.
    if (statements_) return;
    if (path_.empty()) Fail(RegisterProblem::NoFolder, "no folder for per-user data was found");
    bool createNew = false;
    CheckFileBeforeOpening(create, createNew);
    // Only a new register gets its folder made.
    if (createNew && path_.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path_.parent_path(), error);
        if (error) {
            Fail(error == std::errc::no_space_on_device ? RegisterProblem::DiskFull
                                                        : RegisterProblem::CannotWrite,
                 "cannot create its folder: " + error.message());
        }
    }

    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is passed only when the checks found nothing there to lose.
    const int flags = SQLITE_OPEN_READWRITE | (createNew ? SQLITE_OPEN_CREATE : 0);
    const int opened = sqlite3_open_v2(pathText_.c_str(), &db, flags,
                                       settings_.vfs.empty() ? nullptr : settings_.vfs.c_str());
    // db_ is kept even when the open failed, because sqlite3_open_v2 may hand back a handle that
    // carries the error message and must still be closed, as the catch below does.
    db_ = db;
    try {
        if (opened != SQLITE_OK) {
            // A file that cannot be made is a folder that cannot be written.
            if (createNew && (sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_CANTOPEN) {
                Fail(RegisterProblem::CannotWrite,
                     std::string("cannot create it: ") + sqlite3_errmsg(db_));
            }
            Fail("cannot open it");
        }
        // Extended codes let ProblemOf tell a read failure from a write failure.
        sqlite3_extended_result_codes(db_, 1);
        // this is the handler's context, so WaitForLock can read the timeout and store its start
        // time.
        sqlite3_busy_handler(db_, &SqliteRegister::WaitForLock, this);

        // A rollback journal keeps every committed record in the file itself, so that a copy
        // of it taken at any moment is a whole register. Switching also folds in the
        // write-ahead log that an earlier version kept beside it.
        {
            Statement journal(db_, "PRAGMA journal_mode = DELETE");
            if (!journal.ok() || sqlite3_step(journal.get()) != SQLITE_ROW) {
                Fail("cannot read it");
            }
            // SQLite answers with the mode now in force; any other answer means it could not
            // switch.
            if (ColumnText(journal.get(), 0) != "delete") {
                Fail(RegisterProblem::CannotWrite, "cannot keep a rollback journal beside it");
            }
        }
        // Full synchronous mode makes a commit survive a power cut.
        Exec("PRAGMA synchronous = FULL", "cannot set full synchronous mode");
        // SQLite keeps foreign keys off for each connection until this is set, and it is what
        // makes REFERENCES reject an outcome or a state for a missing row.
        Exec("PRAGMA foreign_keys = ON", "cannot check its references");

        // Reads in one row the four facts that identify a register: application ID, user_version,
        // whether a version-1 writes table exists, and how many of the four version-2 tables
        // exist.
        const auto identity = [this](int* applicationId, int* version, int* v1Tables,
                                     int* v2Tables) {
            Statement stmt(db_,
                           "SELECT (SELECT application_id FROM pragma_application_id), "
                           "(SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                           "name = 'writes'), "
                           "(SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                           "name IN ('attempts', 'outcomes', 'jobs', 'job_states'))");
            if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) Fail("cannot read it");
            *applicationId = sqlite3_column_int(stmt.get(), 0);
            *version = sqlite3_column_int(stmt.get(), 1);
            *v1Tables = sqlite3_column_int(stmt.get(), 2);
            *v2Tables = sqlite3_column_int(stmt.get(), 3);
        };
        int applicationId = 0, version = 0, v1Tables = 0, v2Tables = 0;
        if (createNew) {
            // Two windows may find no register at once: the first one creates the tables.
            Exec("BEGIN IMMEDIATE", "cannot create the register");
            try {
                identity(&applicationId, &version, &v1Tables, &v2Tables);
                // Both being zero means the file is still blank; a window that got the lock second
                // finds them already set and only commits.
                if (applicationId == 0 && version == 0) {
                    const std::string createSql =
                        std::string(kSchema) + AppendOnlyTriggers() +
                        "PRAGMA application_id = " + std::to_string(kApplicationId) +
                        "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
                    Exec(createSql.c_str(), "cannot create the register");
                }
                Exec("COMMIT", "cannot create the register");
            } catch (...) {
                // A failed statement or COMMIT can leave the transaction open; autocommit being
                // off shows that it is, so it is rolled back before rethrowing.
                if (!sqlite3_get_autocommit(db_))
                    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
        // Read again after creating, so a new register and an existing one pass the same checks
        // below.
        identity(&applicationId, &version, &v1Tables, &v2Tables);
        if (applicationId != kApplicationId) {
            Fail(RegisterProblem::NotARegister, "it is another program's database");
        }
        // An older version is left to the migration below; only a newer one is refused.
        if (version > kSchemaVersion) {
            Fail(RegisterProblem::MadeByNewerVersion,
                 "it was made by a newer version of VORN (register version " +
                     std::to_string(version) + ")");
        }

        // A file cut short still opens: SQLite reads the missing bytes as zeros.
        {
            Statement pages(db_,
                            "SELECT (SELECT page_count FROM pragma_page_count), "
                            "(SELECT page_size FROM pragma_page_size)");
            if (!pages.ok() || sqlite3_step(pages.get()) != SQLITE_ROW) Fail("cannot read it");
            // page_count × page_size is the length the file should have: 3 pages of 4096 bytes
            // means 12288 bytes, and any other size is Damaged.
            const std::uintmax_t expected = static_cast<std::uintmax_t>(
                sqlite3_column_int64(pages.get(), 0) * sqlite3_column_int64(pages.get(), 1));
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(path_, error);
            // A size that cannot be read skips this check instead of failing.
            if (!error && size != expected) {
                Fail(RegisterProblem::Damaged, "it is " + std::to_string(size) +
                                                   " bytes long where its header says " +
                                                   std::to_string(expected));
            }
        }

        // Only a plain version-1 file, with its writes table and none of the new ones, is
        // migrated; any other mix of version and tables is reported as damaged.
        if (version == 1 && v1Tables == 1 && v2Tables == 0) {
            Migrate(1);
        } else if (version != kSchemaVersion || v2Tables != 4) {
            Fail(RegisterProblem::Damaged, "its tables are gone");
        }

        // statements_ is set only after every check has passed, which is what marks the connection
        // as ready.
        auto statements = std::make_unique<Statements>(db_);
        if (!statements->ok())
            Fail(RegisterProblem::Damaged, "its tables are not as VORN made them");
        statements_ = std::move(statements);
    } catch (...) {
        // A failure anywhere in Open leaves db_ null and statements_ empty, so the next call tries
        // the whole open again.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void SqliteRegister::Migrate(int fromVersion) {
    // BEGIN IMMEDIATE takes the write lock first, so two windows migrating at once run one after
    // the other.
    Exec("BEGIN IMMEDIATE", "cannot bring it up to date");
    try {
        // Another window may have done it meanwhile.
        int current = 0;
        {
            Statement version(db_, "SELECT user_version FROM pragma_user_version");
            if (!version.ok() || sqlite3_step(version.get()) != SQLITE_ROW) Fail("cannot read it");
            current = sqlite3_column_int(version.get(), 0);
        }
        // A window that waited for the lock finds user_version already past fromVersion and
        // commits nothing.
        if (current == fromVersion) {
            // New tables and triggers come first, then the copy, then the drop of the old table
            // and its triggers, all in one transaction, so the file holds either version 1 or
            // version 2 as a whole.
            const std::string sql = std::string(kSchema) + AppendOnlyTriggers() + kMigrateFrom1 +
                                    "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
            Exec(sql.c_str(), "cannot bring it up to date");
        }
        Exec("COMMIT", "cannot bring it up to date");
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// which is 0 for the look-up by the 32-bit number and 1 for the one by B2..B0; a found row that
// SameCredential says does not match means the index and the records disagree.
std::optional<EarlierWrite> SqliteRegister::Earlier(int which, const WriteIntent& intent,
                                                    std::optional<std::int64_t> accepted) {
    const std::int64_t packed = PackCardId(intent.id);
    sqlite3_stmt* stmt =
        which == 0 ? statements_->lookByNumber.get() : statements_->lookByLow24.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_text(stmt, 1, intent.site.c_str(), -1, SQLITE_TRANSIENT);
    // Example: an ID packing to 0x0102030405 binds 0x02030405 for the number and 0x030405 for
    // B2..B0.
    sqlite3_bind_int64(stmt, 2, which == 0 ? packed & 0xFFFFFFFF : packed & 0xFFFFFF);
    // With nothing accepted, 0 lets every attempt with a positive id count.
    sqlite3_bind_int64(stmt, 3, accepted.value_or(0));
    // ?4 exists only in lookByLow24.
    if (which == 1) sqlite3_bind_int(stmt, 4, intent.view == View::WG26 ? 1 : 0);
    const int step = sqlite3_step(stmt);
    if (step == SQLITE_DONE) return std::nullopt;
    if (step != SQLITE_ROW) Fail("cannot look the number up");

    EarlierWrite earlier;
    earlier.attempt = sqlite3_column_int64(stmt, 0);
    earlier.timeUtcMs = sqlite3_column_int64(stmt, 1);
    const std::int64_t id = sqlite3_column_int64(stmt, 2);
    const std::string view = ColumnText(stmt, 3);
    // An ID beyond 40 bits or an unknown view cannot have passed the schema's checks, so it marks
    // the register as damaged.
    if (id < 0 || id > 0xFFFFFFFFFF || (view != "WG34" && view != "WG26")) {
        Fail(RegisterProblem::Damaged,
             "attempt " + std::to_string(earlier.attempt) + " is impossible");
    }
    earlier.id = UnpackCardId(id);
    earlier.view = view == "WG26" ? View::WG26 : View::WG34;
    earlier.desk = ColumnText(stmt, 4);
    // Column 5 is 1 when the LEFT JOIN found an outcome; without one, the earlier attempt's
    // outcome stays unknown.
    if (sqlite3_column_int(stmt, 5) != 0) {
        WriteOutcome outcome;
        outcome.writeStatus = sqlite3_column_int(stmt, 6);
        // A null readback status means no read back was recorded.
        if (sqlite3_column_type(stmt, 7) != SQLITE_NULL) {
            outcome.readBack =
                ReadBack{sqlite3_column_int(stmt, 7), UnpackCardId(sqlite3_column_int64(stmt, 8))};
        }
        earlier.outcome = outcome;
    }
    const auto match = SameCredential(intent.id, intent.view, earlier.id, earlier.view);
    if (!match) Fail(RegisterProblem::Damaged, "its index does not match its records");
    earlier.match = *match;
    return earlier;
}

std::optional<EarlierWrite> SqliteRegister::LookUp(const WriteIntent& intent,
                                                   std::optional<std::int64_t> accepted) {
    std::optional<EarlierWrite> earlier = Earlier(0, intent, accepted);
    // The low-24 look-up runs even when the number already matched, since it may find a newer
    // attempt.
    const std::optional<EarlierWrite> byLow24 = Earlier(1, intent, accepted);
    if (byLow24 && (!earlier || byLow24->attempt > earlier->attempt)) earlier = byLow24;
    return earlier;
}

std::optional<EarlierWrite> SqliteRegister::Find(const WriteIntent& intent) {
    Open(true);
    // One read transaction for both look-ups.
    Exec("BEGIN", "cannot look the number up");
    try {
        // Find passes no accepted attempt, so every earlier attempt that may be on a tag counts.
        std::optional<EarlierWrite> earlier = LookUp(intent, std::nullopt);
        Exec("COMMIT", "cannot look the number up");
        return earlier;
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

Reservation SqliteRegister::Reserve(const WriteIntent& intent,
                                    std::optional<std::int64_t> accepted) {
    Open(true);
    // One write transaction from the look-up to the commit: another writer of the same
    // credential waits here, then finds this attempt.
    Exec("BEGIN IMMEDIATE", "cannot lock it to record the write");
    try {
        const std::optional<EarlierWrite> earlier = LookUp(intent, accepted);
        // When an earlier attempt is found, nothing is recorded: the transaction is rolled back
        // and the caller gets that earlier write instead of an attempt number.
        if (earlier) {
            Exec("ROLLBACK", "cannot end the look-up");
            return Reservation{std::nullopt, earlier};
        }

        const std::int64_t packed = PackCardId(intent.id);
        sqlite3_stmt* stmt = statements_->insertAttempt.get();
        {
            ResetOnExit reset(stmt);
            sqlite3_bind_int64(stmt, 1, intent.timeUtcMs);
            sqlite3_bind_text(stmt, 2, intent.site.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, writer_.desk.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, writer_.edition.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 5, writer_.version.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 6, TagTypeName(intent.tagType), -1, SQLITE_STATIC);
            sqlite3_bind_int(stmt, 7, intent.locked ? 1 : 0);
            sqlite3_bind_text(stmt, 8, ViewName(intent.view), -1, SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 9, packed);
            sqlite3_bind_int64(stmt, 10, packed & 0xFFFFFFFF);
            sqlite3_bind_int64(stmt, 11, packed & 0xFFFFFF);
            // A job of 0 means none, and the parameter is left NULL.
            if (intent.job != 0) sqlite3_bind_int64(stmt, 12, intent.job);
            if (sqlite3_step(stmt) != SQLITE_DONE) Fail("cannot record the attempt");
        }
        // The new row's id is the attempt number that Complete is later given.
        const std::int64_t attempt = sqlite3_last_insert_rowid(db_);
        // The hook runs with the attempt inserted but not yet committed, so a crash inside it
        // leaves no attempt behind.
        if (settings_.beforeAttemptCommit) settings_.beforeAttemptCommit();
        Exec("COMMIT", "cannot commit the attempt");
        return Reservation{attempt, std::nullopt};
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteRegister::Complete(std::int64_t attempt, const WriteOutcome& outcome) {
    Open(true);
    // A write transaction from the start: reading first and then writing could not wait for
    // another writer's lock.
    Exec("BEGIN IMMEDIATE", "cannot lock it to record the outcome");
    try {
        // Whether it may be on the tag is worked out from the ID the attempt sent.
        CardId sentId;
        {
            // The ID the attempt sent is read inside the same write transaction as the insert
            // below.
            Statement sent(db_, "SELECT card_id FROM attempts WHERE id = ?1");
            if (!sent.ok()) Fail("cannot record the outcome");
            sqlite3_bind_int64(sent.get(), 1, attempt);
            const int step = sqlite3_step(sent.get());
            // No row for the attempt number means a record the register should hold is gone, so
            // this is Damaged rather than a plain failure.
            if (step == SQLITE_DONE) {
                Fail(RegisterProblem::Damaged,
                     "attempt " + std::to_string(attempt) + " is missing");
            }
            if (step != SQLITE_ROW) Fail("cannot find the attempt to record its outcome");
            sentId = UnpackCardId(sqlite3_column_int64(sent.get(), 0));
        }
        sqlite3_stmt* stmt = statements_->insertOutcome.get();
        {
            ResetOnExit reset(stmt);
            sqlite3_bind_int64(stmt, 1, attempt);
            sqlite3_bind_int64(stmt, 2, NowUtcMs());
            sqlite3_bind_int(stmt, 3, outcome.writeStatus);
            if (outcome.readBack) {
                sqlite3_bind_int(stmt, 4, outcome.readBack->status);
                // A readback ID is stored only for a successful read (status 0); otherwise
                // readback_id stays NULL.
                if (outcome.readBack->status == 0)
                    sqlite3_bind_int64(stmt, 5, PackCardId(outcome.readBack->id));
            }
            // MayBeOnTag compares the outcome with the ID the attempt sent, the same rule ForEach
            // later checks against this stored flag.
            sqlite3_bind_int(stmt, 6, outcome.MayBeOnTag(sentId) ? 1 : 0);
            if (sqlite3_step(stmt) != SQLITE_DONE) Fail("cannot record the outcome");
        }
        Exec("COMMIT", "cannot commit the outcome");
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Runs outside an explicit transaction, so the insert commits on its own; the new row's id is the
// job number.
std::int64_t SqliteRegister::CreateJob(const SeriesSettings& settings) {
    Open(true);
    Statement insert(db_,
                     "INSERT INTO jobs (time_utc_ms, site, desk, view, version, facility, first, "
                     "count, tag_type, locked, verify) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                     "?10, ?11)");
    if (!insert.ok()) Fail("cannot record the job");
    sqlite3_stmt* stmt = insert.get();
    sqlite3_bind_int64(stmt, 1, NowUtcMs());
    sqlite3_bind_text(stmt, 2, settings.site.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, writer_.desk.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, ViewName(settings.view), -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 5, settings.version);
    sqlite3_bind_int(stmt, 6, settings.facility);
    sqlite3_bind_int64(stmt, 7, settings.first);
    sqlite3_bind_int64(stmt, 8, settings.count);
    sqlite3_bind_text(stmt, 9, TagTypeName(settings.tagType), -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 10, settings.locked ? 1 : 0);
    sqlite3_bind_int(stmt, 11, settings.verify ? 1 : 0);
    if (sqlite3_step(stmt) != SQLITE_DONE) Fail("cannot record the job");
    return sqlite3_last_insert_rowid(db_);
}

// Each change appends a new job_states row; the one with the highest id is the job's current
// state, as UnfinishedJob reads it.
void SqliteRegister::RecordJobState(std::int64_t job, std::uint32_t next, JobState state) {
    Open(true);
    Statement insert(db_,
                     "INSERT INTO job_states (job, time_utc_ms, next, state) "
                     "VALUES (?1, ?2, ?3, ?4)");
    if (!insert.ok()) Fail("cannot record the job's state");
    sqlite3_bind_int64(insert.get(), 1, job);
    sqlite3_bind_int64(insert.get(), 2, NowUtcMs());
    sqlite3_bind_int64(insert.get(), 3, next);
    sqlite3_bind_text(insert.get(), 4, JobStateName(state), -1, SQLITE_STATIC);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) Fail("cannot record the job's state");
}

std::optional<StoredJob> SqliteRegister::UnfinishedJob(const std::string& site) {
    try {
        // Open(false) does not create a register only to find no jobs in it.
        Open(false);
    } catch (const RegisterError& error) {
        if (error.problem() == RegisterProblem::Missing) return std::nullopt;  // no job either
        throw;
    }
    // One transaction, so the job, its latest state and its attempts all come from the same
    // snapshot.
    Exec("BEGIN", "cannot read the jobs");
    try {
        // Each job is joined to its latest state row, and only the newest job of this site and
        // desk is considered, so an unfinished job behind a later finished one is not returned.
        Statement latest(
            db_,
            "SELECT j.id, j.time_utc_ms, j.view, j.version, j.facility, j.first, j.count, "
            "j.tag_type, j.locked, j.verify, s.next, s.state, j.desk FROM jobs j "
            "JOIN job_states s ON s.id = (SELECT max(id) FROM job_states WHERE job = j.id) "
            "WHERE j.site = ?1 AND j.desk = ?2 ORDER BY j.id DESC LIMIT 1");
        if (!latest.ok()) Fail("cannot read the jobs");
        sqlite3_stmt* row = latest.get();
        sqlite3_bind_text(row, 1, site.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(row, 2, writer_.desk.c_str(), -1, SQLITE_TRANSIENT);
        std::optional<StoredJob> found;
        const int step = sqlite3_step(row);
        // SQLITE_DONE just means no job of this site and desk exists.
        if (step != SQLITE_ROW && step != SQLITE_DONE) Fail("cannot read the jobs");
        // No row reads as an empty state, which is neither running nor paused, so nothing is
        // found.
        const std::string state = step == SQLITE_ROW ? ColumnText(row, 11) : "";
        if (state == "running" || state == "paused") {
            StoredJob job;
            job.job = sqlite3_column_int64(row, 0);
            job.createdUtcMs = sqlite3_column_int64(row, 1);
            SeriesSettings& s = job.settings;
            s.view = ColumnText(row, 2) == "WG26" ? View::WG26 : View::WG34;
            s.version = static_cast<std::uint8_t>(sqlite3_column_int(row, 3));
            s.facility = static_cast<std::uint8_t>(sqlite3_column_int(row, 4));
            s.first = static_cast<std::uint32_t>(sqlite3_column_int64(row, 5));
            s.count = static_cast<std::uint32_t>(sqlite3_column_int64(row, 6));
            s.tagType = ColumnText(row, 7) == "EM4305" ? TagType::EM4305 : TagType::T5577;
            s.locked = sqlite3_column_int(row, 8) != 0;
            s.verify = sqlite3_column_int(row, 9) != 0;
            s.site = site;
            job.next = static_cast<std::uint32_t>(sqlite3_column_int64(row, 10));
            job.state = state == "paused" ? JobState::Paused : JobState::Running;
            job.desk = ColumnText(row, 12);
            // A crash between a write and the job's own record leaves the record behind: the
            // job goes on past every number it attempted.
            Statement attempted(db_, "SELECT card_id FROM attempts WHERE job = ?1");
            if (!attempted.ok()) Fail("cannot read the jobs");
            sqlite3_bind_int64(attempted.get(), 1, job.job);
            while (sqlite3_step(attempted.get()) == SQLITE_ROW) {
                const std::int64_t id = sqlite3_column_int64(attempted.get(), 0);
                // A WG26 number is the low 16 bits of the stored ID and a WG34 number the low 32.
                // Example: with first 100 and next 3, an attempt of number 104 gives index 4, so
                // next becomes 5.
                const std::int64_t number = s.view == View::WG26 ? id & 0xFFFF : id & 0xFFFFFFFF;
                const std::int64_t index = number - s.first;
                // Numbers below first give a negative index and are skipped; next only ever grows.
                if (index >= 0 && index + 1 > job.next)
                    job.next = static_cast<std::uint32_t>(index + 1);
            }
            found = job;
        }
        Exec("COMMIT", "cannot read the jobs");
        return found;
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t SqliteRegister::Count() {
    Open(false);
    // Reuses the prepared count statement; since Open(false) does not create, a missing register
    // throws rather than counting zero.
    sqlite3_stmt* stmt = statements_->count.get();
    ResetOnExit reset(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW) Fail("cannot count the records");
    return sqlite3_column_int64(stmt, 0);
}

void SqliteRegister::CheckIntegrity() {
    Open(false);
    // quick_check(1) stops at the first problem found and returns "ok" when it finds none.
    Statement check(db_, "PRAGMA quick_check(1)");
    if (!check.ok() || sqlite3_step(check.get()) != SQLITE_ROW) Fail("cannot check it");
    const std::string verdict = ColumnText(check.get(), 0);
    if (verdict != "ok") Fail(RegisterProblem::Damaged, "SQLite's check found: " + verdict);
}

void SqliteRegister::ForEach(const std::function<void(const StoredRecord&)>& visit) {
    Open(false);
    Statement stmt(db_,
                   "SELECT a.id, a.time_utc_ms, a.site, a.desk, a.edition, a.program_version, "
                   "a.tag_type, a.locked, a.view, a.card_id, a.number32, a.low24, "
                   "o.attempt IS NOT NULL, o.time_utc_ms, o.write_status, o.readback_status, "
                   "o.readback_id, o.may_be_on_tag, a.job "
                   "FROM attempts a LEFT JOIN outcomes o ON o.attempt = a.id ORDER BY a.id");
    if (!stmt.ok()) Fail("cannot read the records");
    // One statement reads from one snapshot, even while another window adds records.
    sqlite3_stmt* row = stmt.get();
    int step;
    // visit runs while the statement is still stepping, so records reach it one at a time; a throw
    // from visit leaves Statement to finalize the query.
    while ((step = sqlite3_step(row)) == SQLITE_ROW) {
        StoredRecord stored;
        stored.attempt = sqlite3_column_int64(row, 0);
        WriteIntent& intent = stored.intent;
        intent.timeUtcMs = sqlite3_column_int64(row, 1);
        intent.site = ColumnText(row, 2);
        stored.desk = ColumnText(row, 3);
        stored.edition = ColumnText(row, 4);
        stored.version = ColumnText(row, 5);
        const std::string tagType = ColumnText(row, 6);
        const int locked = sqlite3_column_int(row, 7);
        const std::string view = ColumnText(row, 8);
        const std::int64_t id = sqlite3_column_int64(row, 9);
        // A NULL job reads as 0.
        stored.intent.job = sqlite3_column_int64(row, 18);
        // Every value is checked: a damaged page reads as zeros and must never pass for a
        // record.
        bool possible = intent.timeUtcMs > 0 && (tagType == "T5577" || tagType == "EM4305") &&
                        (locked == 0 || locked == 1) && (view == "WG34" || view == "WG26") &&
                        id >= 0 && id <= 0xFFFFFFFFFF && !stored.edition.empty() &&
                        sqlite3_column_int64(row, 10) == (id & 0xFFFFFFFF) &&
                        sqlite3_column_int64(row, 11) == (id & 0xFFFFFF);
        // The enums are filled in even for an impossible row; such a row throws below before visit
        // sees it.
        intent.tagType = tagType == "EM4305" ? TagType::EM4305 : TagType::T5577;
        intent.locked = locked == 1;
        intent.view = view == "WG26" ? View::WG26 : View::WG34;
        intent.id = UnpackCardId(id);
        if (sqlite3_column_int(row, 12) != 0) {
            WriteOutcome outcome;
            stored.outcomeTimeUtcMs = sqlite3_column_int64(row, 13);
            outcome.writeStatus = sqlite3_column_int(row, 14);
            if (sqlite3_column_type(row, 15) != SQLITE_NULL) {
                ReadBack readBack{sqlite3_column_int(row, 15), {}};
                const std::int64_t read = sqlite3_column_int64(row, 16);
                // A readback status of 0 must come with an ID, while a failed read may have none.
                possible = possible && read >= 0 && read <= 0xFFFFFFFFFF &&
                           (readBack.status != 0 || sqlite3_column_type(row, 16) != SQLITE_NULL);
                readBack.id = UnpackCardId(read);
                outcome.readBack = readBack;
            }
            possible = possible && stored.outcomeTimeUtcMs > 0 &&
                       sqlite3_column_int(row, 17) == (outcome.MayBeOnTag(intent.id) ? 1 : 0);
            stored.outcome = outcome;
        }
        if (!possible) {
            // The export stops at the first impossible record, after the earlier ones have already
            // been visited.
            Fail(RegisterProblem::Damaged,
                 "attempt " + std::to_string(stored.attempt) + " holds impossible values");
        }
        visit(stored);
    }
    // SQLITE_DONE is the only clean end; any other code fails after some records may already have
    // been visited.
    if (step != SQLITE_DONE) Fail("cannot read the records");
}

}  // namespace vorn
