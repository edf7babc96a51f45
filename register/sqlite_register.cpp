#include "sqlite_register.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "card_id_text.h"

namespace vorn {
namespace {

// "VORN" in the database header: tells a VORN register from any other SQLite file.
constexpr int kApplicationId = 0x564F524E;
// The layout of the tables; a later version that changes it migrates from this one.
constexpr int kSchemaVersion = 1;
// Another VORN window may hold the write lock for a moment: wait rather than fail.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema = R"sql(
CREATE TABLE writes (
    id INTEGER PRIMARY KEY,
    time_utc_ms INTEGER NOT NULL,
    edition TEXT NOT NULL,
    program_version TEXT NOT NULL,
    tag_type TEXT NOT NULL CHECK (tag_type IN ('T5577', 'EM4305')),
    locked INTEGER NOT NULL CHECK (locked IN (0, 1)),
    view TEXT NOT NULL CHECK (view IN ('WG34', 'WG26')),
    card_id INTEGER NOT NULL CHECK (card_id BETWEEN 0 AND 1099511627775),
    wg34 TEXT NOT NULL,
    wg26_facility TEXT NOT NULL,
    wg26_card TEXT NOT NULL,
    write_status INTEGER NOT NULL,
    readback_status INTEGER,
    readback_id INTEGER,
    succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1))
);
CREATE INDEX writes_succeeded_by_card ON writes (card_id) WHERE succeeded = 1;
CREATE TRIGGER writes_never_changed BEFORE UPDATE ON writes
BEGIN SELECT RAISE(ABORT, 'the records of a VORN register are never changed'); END;
CREATE TRIGGER writes_never_deleted BEFORE DELETE ON writes
BEGIN SELECT RAISE(ABORT, 'the records of a VORN register are never deleted'); END;
)sql";

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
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
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_;
};

const char* TagTypeName(TagType type) { return type == TagType::EM4305 ? "EM4305" : "T5577"; }
const char* ViewName(View view) { return view == View::WG26 ? "WG26" : "WG34"; }

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

struct SqliteRegister::Statements {
    explicit Statements(sqlite3* db)
        : lookUp(db,
                 "SELECT time_utc_ms FROM writes WHERE card_id = ?1 AND succeeded = 1 "
                 "ORDER BY id DESC LIMIT 1"),
          insert(db,
                 "INSERT INTO writes (time_utc_ms, edition, program_version, tag_type, locked, "
                 "view, card_id, wg34, wg26_facility, wg26_card, write_status, readback_status, "
                 "readback_id, succeeded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                 "?12, ?13, ?14)"),
          count(db, "SELECT count(*) FROM writes") {}
    bool ok() const { return lookUp.ok() && insert.ok() && count.ok(); }
    Statement lookUp;
    Statement insert;
    Statement count;
};

std::int64_t PackCardId(const CardId& id) {
    std::int64_t packed = 0;
    for (const std::uint8_t byte : {id.b4, id.b3, id.b2, id.b1, id.b0}) packed = packed << 8 | byte;
    return packed;
}

CardId UnpackCardId(std::int64_t packed) {
    const auto byte = [packed](int shift) { return static_cast<std::uint8_t>(packed >> shift); };
    return CardId{byte(32), byte(24), byte(16), byte(8), byte(0)};
}

SqliteRegister::SqliteRegister(std::filesystem::path path, RegisterWriter writer)
    : path_(std::move(path)), writer_(std::move(writer)) {}

SqliteRegister::~SqliteRegister() {
    statements_.reset();
    sqlite3_close_v2(db_);
}

std::string SqliteRegister::PathText() const {
    const std::u8string text = path_.u8string();
    return std::string(text.begin(), text.end());
}

void SqliteRegister::Fail(RegisterProblem problem, const std::string& what) const {
    std::string detail = what;
    if (db_ && sqlite3_errcode(db_) != SQLITE_OK) detail += ": " + std::string(sqlite3_errmsg(db_));
    throw RegisterError(problem, PathText(), detail);
}

void SqliteRegister::Open(bool create) {
    if (statements_) return;
    if (path_.empty()) {
        throw RegisterError(RegisterProblem::NoFolder, "", "no folder for per-user data was found");
    }
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        if (!create)
            throw RegisterError(RegisterProblem::Missing, PathText(), "there is no register yet");
        if (path_.has_parent_path())
            std::filesystem::create_directories(path_.parent_path(), error);
        if (error)
            throw RegisterError(RegisterProblem::CannotOpen, PathText(),
                                "cannot create its folder: " + error.message());
    }

    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int opened = sqlite3_open_v2(PathText().c_str(), &db, flags, nullptr);
    db_ = db;
    if (opened != SQLITE_OK) {
        const std::string reason = std::string("cannot open it: ") + sqlite3_errstr(opened);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw RegisterError(RegisterProblem::CannotOpen, PathText(), reason);
    }
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db_, 1);

        // Look before touching anything: another program's database is left exactly as it was.
        const auto identity = [this](int* applicationId, int* version, int* objects) {
            Statement stmt(db_,
                           "SELECT (SELECT application_id FROM pragma_application_id), "
                           "(SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_schema)");
            if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) {
                Fail(RegisterProblem::NotARegister, "it is not a VORN register");
            }
            *applicationId = sqlite3_column_int(stmt.get(), 0);
            *version = sqlite3_column_int(stmt.get(), 1);
            *objects = sqlite3_column_int(stmt.get(), 2);
        };
        int applicationId = 0, version = 0, objects = 0;
        identity(&applicationId, &version, &objects);
        const bool empty = applicationId == 0 && version == 0 && objects == 0;
        if (!empty && applicationId != kApplicationId)
            Fail(RegisterProblem::NotARegister, "it is not a VORN register");
        if (empty && !create) Fail(RegisterProblem::NotARegister, "it is not a VORN register");
        if (version > kSchemaVersion) {
            throw RegisterError(RegisterProblem::MadeByNewerVersion, PathText(),
                                "it was made by a newer version of VORN (register version " +
                                    std::to_string(version) + ")");
        }

        // The write-ahead log lets a reader and a writer work at once; full synchronous mode
        // makes a commit survive a power cut.
        {
            Statement wal(db_, "PRAGMA journal_mode = WAL");
            if (!wal.ok() || sqlite3_step(wal.get()) != SQLITE_ROW ||
                ColumnText(wal.get(), 0) != "wal") {
                Fail(RegisterProblem::CannotOpen,
                     "cannot keep a write-ahead log beside it (is it on a network share?)");
            }
        }
        if (sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            Fail(RegisterProblem::CannotOpen, "cannot set full synchronous mode");
        }

        if (empty) {
            // Two windows may find the file empty at once: the first one creates the tables.
            if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
                Fail(RegisterProblem::CannotOpen, "cannot create the register");
            }
            identity(&applicationId, &version, &objects);
            if (objects == 0) {
                const std::string create_sql =
                    std::string(kSchema) +
                    "PRAGMA application_id = " + std::to_string(kApplicationId) +
                    "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
                if (sqlite3_exec(db_, create_sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                    const std::string reason = sqlite3_errmsg(db_);
                    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw RegisterError(RegisterProblem::CannotOpen, PathText(),
                                        "cannot create the register: " + reason);
                }
            }
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                Fail(RegisterProblem::CannotOpen, "cannot create the register");
            }
            identity(&applicationId, &version, &objects);
            if (applicationId != kApplicationId)
                Fail(RegisterProblem::NotARegister, "it is not a VORN register");
        }
        if (version != kSchemaVersion)
            Fail(RegisterProblem::NotARegister, "it is not a VORN register");

        auto statements = std::make_unique<Statements>(db_);
        if (!statements->ok()) Fail(RegisterProblem::CannotOpen, "it is damaged");
        statements_ = std::move(statements);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

std::optional<std::int64_t> SqliteRegister::LastSuccessfulWrite(const CardId& id) {
    Open(true);
    sqlite3_stmt* stmt = statements_->lookUp.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, PackCardId(id));
    const int step = sqlite3_step(stmt);
    if (step == SQLITE_ROW) return sqlite3_column_int64(stmt, 0);
    if (step != SQLITE_DONE) Fail(RegisterProblem::Failed, "cannot look the identifier up");
    return std::nullopt;
}

void SqliteRegister::Record(const WriteRecord& record) {
    Open(true);
    const CardIdTexts texts = TextsOf(record.id);
    sqlite3_stmt* stmt = statements_->insert.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, record.timeUtcMs);
    sqlite3_bind_text(stmt, 2, writer_.edition.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, writer_.version.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, TagTypeName(record.tagType), -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 5, record.locked ? 1 : 0);
    sqlite3_bind_text(stmt, 6, ViewName(record.view), -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 7, PackCardId(record.id));
    sqlite3_bind_text(stmt, 8, texts.wg34.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 9, texts.wg26Facility.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 10, texts.wg26Card.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 11, record.writeStatus);
    if (record.readBack) {
        sqlite3_bind_int(stmt, 12, record.readBack->status);
        if (record.readBack->status == 0)
            sqlite3_bind_int64(stmt, 13, PackCardId(record.readBack->id));
    }
    sqlite3_bind_int(stmt, 14, record.Succeeded() ? 1 : 0);
    // One statement is one transaction: when it is done the record is on the disk.
    if (sqlite3_step(stmt) != SQLITE_DONE)
        Fail(RegisterProblem::Failed, "cannot commit the record");
}

std::int64_t SqliteRegister::Count() {
    Open(false);
    sqlite3_stmt* stmt = statements_->count.get();
    ResetOnExit reset(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW) Fail(RegisterProblem::Failed, "cannot count the records");
    return sqlite3_column_int64(stmt, 0);
}

void SqliteRegister::ForEach(const std::function<void(const StoredRecord&)>& visit) {
    Open(false);
    Statement stmt(db_,
                   "SELECT time_utc_ms, edition, program_version, tag_type, locked, view, "
                   "card_id, wg34, wg26_facility, wg26_card, write_status, readback_status, "
                   "readback_id FROM writes ORDER BY id");
    if (!stmt.ok()) Fail(RegisterProblem::Failed, "cannot read the records");
    // One statement reads from one snapshot, even while another window adds records.
    int step;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = stmt.get();
        StoredRecord stored;
        WriteRecord& record = stored.record;
        record.timeUtcMs = sqlite3_column_int64(row, 0);
        stored.edition = ColumnText(row, 1);
        stored.version = ColumnText(row, 2);
        record.tagType = ColumnText(row, 3) == "EM4305" ? TagType::EM4305 : TagType::T5577;
        record.locked = sqlite3_column_int(row, 4) != 0;
        record.view = ColumnText(row, 5) == "WG26" ? View::WG26 : View::WG34;
        record.id = UnpackCardId(sqlite3_column_int64(row, 6));
        stored.wg34 = ColumnText(row, 7);
        stored.wg26Facility = ColumnText(row, 8);
        stored.wg26Card = ColumnText(row, 9);
        record.writeStatus = sqlite3_column_int(row, 10);
        if (sqlite3_column_type(row, 11) != SQLITE_NULL) {
            ReadBack readBack{sqlite3_column_int(row, 11), {}};
            if (sqlite3_column_type(row, 12) != SQLITE_NULL) {
                readBack.id = UnpackCardId(sqlite3_column_int64(row, 12));
            }
            record.readBack = readBack;
        }
        visit(stored);
    }
    if (step != SQLITE_DONE) Fail(RegisterProblem::Failed, "cannot read the records");
}

}  // namespace vorn
