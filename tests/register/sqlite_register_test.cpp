/*
 * Tests SqliteRegister against real files in temporary folders. Records are made with the Intent
 * and Write helpers. The file is inspected or tampered with through separate sqlite3 connections
 * via Exec, and failures are read as a RegisterProblem through ProblemOf. The tests cover creation
 * on first use, the file's format and the refusal of changes, upgrading a first-version file, and
 * refusing files that are not a register. They also cover faults injected through a fault VFS, a
 * lock held by another connection, and series jobs that survive a crash.
 */
#include "sqlite_register.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_vfs.h"
#include "register_records.h"
#include "temp_folder.h"

namespace vorn {
namespace {

using testing::All;
using testing::Intent;
using testing::kA;
using testing::kB;
using testing::kWriter;
using testing::ReadBytes;
using testing::TempFolder;
using testing::Write;
using testing::WriteBytes;

// Goes through u8string so that sqlite3_open, which expects UTF-8, gets the right bytes for
// non-ASCII paths on every platform.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Runs SQL on the file through a connection of its own; returns SQLite's result code.
int Exec(const std::filesystem::path& file, const std::string& sql) {
    // sqlite3_close runs even when the open failed, because sqlite3_open may still return a handle
    // that has to be released; closing a null handle does nothing.
    sqlite3* db = nullptr;
    int code = sqlite3_open(Utf8(file).c_str(), &db);
    if (code == SQLITE_OK) code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code;
}

// The problem the call reported, or nothing when it succeeded.
template <typename Call>
std::optional<RegisterProblem> ProblemOf(Call call) {
    // Only RegisterError is caught; any other exception still fails the test.
    try {
        call();
    } catch (const RegisterError& error) {
        return error.problem();
    }
    return std::nullopt;
}

TEST(SqliteRegister, IsCreatedAtItsFirstUseWithItsFolder) {
    TempFolder folder;
    const auto file = folder / "sub" / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    // Constructing the register touches nothing on disk; the file and its sub folder appear only
    // with the first Reserve.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(reg.Reserve(Intent(kA), std::nullopt).attempt);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(reg.Count(), 1);
}

TEST(SqliteRegister, IsARollbackJournalDatabaseWithIdentityAndSchemaVersion) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    {
        SqliteRegister reg(file, kWriter);
        Write(reg, Intent(kA));
        // Nothing beside it: every committed record is in the file itself.
        EXPECT_FALSE(std::filesystem::exists(folder / "register.sqlite3-wal"));
        EXPECT_FALSE(std::filesystem::exists(folder / "register.sqlite3-journal"));
        // A copy taken now, while the register is open, is a whole register.
        std::filesystem::copy_file(file, folder / "copy.sqlite3");
    }
    SqliteRegister copy(folder / "copy.sqlite3", kWriter);
    EXPECT_EQ(copy.Count(), 1);
    // The copy already holds kA's record, so Reserve for kA gives no new attempt.
    EXPECT_FALSE(copy.Reserve(Intent(kA), std::nullopt).attempt);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Utf8(file).c_str(), &db), SQLITE_OK);
    // Reads one header value straight through SQLite, bypassing the register; it gives an empty
    // string when no row comes back.
    const auto value = [db](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        std::string text;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return text;
    };
    // The application id and user_version 2 mark the file as a register of this schema version;
    // "delete" is SQLite's rollback-journal mode.
    EXPECT_EQ(value("PRAGMA application_id"), std::to_string(0x564F524E));
    EXPECT_EQ(value("PRAGMA user_version"), "2");
    EXPECT_EQ(value("PRAGMA journal_mode"), "delete");
    sqlite3_close(db);
}

TEST(SqliteRegister, NeverChangesOrDeletesARecord) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    const std::int64_t attempt = Write(reg, Intent(kA));
    // Each statement runs on a connection of its own and must fail, so the refusal to change or
    // delete rows is enforced by the database file itself, not only by SqliteRegister.
    for (const char* sql : {"UPDATE attempts SET card_id = 5", "DELETE FROM attempts",
                            "UPDATE outcomes SET write_status = 3", "DELETE FROM outcomes"}) {
        EXPECT_NE(Exec(file, sql), SQLITE_OK) << sql;
    }
    // A second outcome for the same attempt is refused, and the first still stands, so kA remains
    // recorded.
    EXPECT_THROW(reg.Complete(attempt, WriteOutcome{3, {}}), RegisterError)
        << "one outcome per attempt";
    EXPECT_FALSE(reg.Reserve(Intent(kA), std::nullopt).attempt);
}

// A register of the first version (one row per write) is brought up to date in place.
TEST(SqliteRegister, TakesOverARegisterOfTheFirstVersion) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    // Builds a first-version file by hand: WAL journal mode, user_version 1, a single writes table
    // whose triggers refuse updates and deletes, and three rows.
    ASSERT_EQ(Exec(file, R"sql(
        PRAGMA journal_mode = WAL;
        PRAGMA application_id = 1448038990; PRAGMA user_version = 1;
        CREATE TABLE writes (id INTEGER PRIMARY KEY, time_utc_ms INTEGER NOT NULL,
            edition TEXT NOT NULL, program_version TEXT NOT NULL, tag_type TEXT NOT NULL,
            locked INTEGER NOT NULL, view TEXT NOT NULL, card_id INTEGER NOT NULL,
            wg34 TEXT NOT NULL, wg26_facility TEXT NOT NULL, wg26_card TEXT NOT NULL,
            write_status INTEGER NOT NULL, readback_status INTEGER, readback_id INTEGER,
            succeeded INTEGER NOT NULL);
        CREATE TRIGGER writes_never_changed BEFORE UPDATE ON writes
        BEGIN SELECT RAISE(ABORT, 'never'); END;
        CREATE TRIGGER writes_never_deleted BEFORE DELETE ON writes
        BEGIN SELECT RAISE(ABORT, 'never'); END;
        INSERT INTO writes VALUES (1, 1765550000000, 'VORN', '1.00', 'T5577', 0, 'WG34', 4307312974,
            'x', 'x', 'x', 0, NULL, NULL, 1);
        INSERT INTO writes VALUES (2, 1765550001000, 'VORN V2', '1.00', 'EM4305', 1, 'WG26', 4307312975,
            'x', 'x', 'x', 3, NULL, NULL, 0);
        INSERT INTO writes VALUES (3, 1765550002000, 'VORN', '1.00', 'T5577', 0, 'WG34', 5,
            'x', 'x', 'x', 0, 0, 9, 0);
    )sql"),
              SQLITE_OK);
    SqliteRegister reg(file, kWriter);
    const auto records = All(reg);
    ASSERT_EQ(records.size(), 3u);
    // Row 1's card_id 4307312974 is 0x0100BC614E, kA's five bytes read as one big-endian number.
    // Likewise, row 3's readback_id 9 becomes {0, 0, 0, 0, 9}.
    EXPECT_EQ(records[0].intent.id, kA);
    // First-version rows carry no site, so it comes back empty; the edition and write status are
    // kept as they were.
    EXPECT_EQ(records[0].intent.site, "");
    EXPECT_EQ(records[1].edition, "VORN V2");
    EXPECT_EQ(records[1].outcome->writeStatus, 3);
    EXPECT_EQ(records[2].outcome->readBack->id, (CardId{0, 0, 0, 0, 9}));
    // Written: asked. Refused, or another tag read back: not.
    EXPECT_FALSE(reg.Reserve(Intent(kA), std::nullopt).attempt);
    EXPECT_TRUE(reg.Reserve(Intent(kB), std::nullopt).attempt);
    EXPECT_TRUE(reg.Reserve(Intent(CardId{0, 0, 0, 0, 5}), std::nullopt).attempt);
    // The upgrade also leaves WAL mode, so no -wal file remains beside the register.
    EXPECT_FALSE(std::filesystem::exists(folder / "register.sqlite3-wal"));
}

// Only nothing becomes a register; anything else is refused, named for what it is, and left
// exactly as it was.
TEST(SqliteRegister, TakesOnlyARegisterOrNothing) {
    const std::string vorn = "PRAGMA application_id = 1448038990; ";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;  // the file, before VORN
        std::optional<RegisterProblem> problem;                  // nothing: taken
    };
    // sql, bytes and registerCut each return a maker that prepares the file before the register
    // first sees it.
    const auto sql = [](std::string text) {
        return
            [text](const std::filesystem::path& file) { ASSERT_EQ(Exec(file, text), SQLITE_OK); };
    };
    const auto bytes = [](std::string text) {
        return [text](const std::filesystem::path& file) { WriteBytes(file, text); };
    };
    // Writes 200 records, closes the register, then drops the file's last cut bytes; a cut of 0
    // leaves the file whole.
    const auto registerCut = [](std::size_t cut) {
        return [cut](const std::filesystem::path& file) {
            {
                SqliteRegister reg(file, kWriter);
                for (std::uint8_t n = 0; n < 200; ++n) Write(reg, Intent(CardId{0, 0, 0, 1, n}));
            }
            const std::string whole = ReadBytes(file);
            WriteBytes(file, whole.substr(0, whole.size() - cut));
        };
    };
    const Case cases[] = {
        {"no file", [](const auto&) {}, std::nullopt},
        {"an empty file", bytes(""), std::nullopt},
        {"an empty file with a journal beside it",
         [](const auto& file) {
             // A leftover journal or write-ahead log marks the register as damaged, even when the
             // main file is empty or absent.
             WriteBytes(file, "");
             WriteBytes(file.string() + "-journal", "journal");
         },
         RegisterProblem::Damaged},
        {"no file, a write-ahead log beside it",
         [](const auto& file) { WriteBytes(file.string() + "-wal", "wal"); },
         RegisterProblem::Damaged},
        {"a text file", bytes("time,id\r\n1,2\r\n"), RegisterProblem::NotARegister},
        {"another program's empty database", sql("CREATE TABLE t (x); DROP TABLE t;"),
         RegisterProblem::NotARegister},
        {"another program's database", sql("CREATE TABLE contacts (name TEXT);"),
         RegisterProblem::NotARegister},
        {"another application id", sql("PRAGMA application_id = 1; CREATE TABLE attempts (x);"),
         RegisterProblem::NotARegister},
        {"a register whose tables are gone",
         sql(vorn + "PRAGMA user_version = 2; CREATE TABLE t (x);"), RegisterProblem::Damaged},
        {"a register of a newer VORN", sql(vorn + "PRAGMA user_version = 3; CREATE TABLE t (x);"),
         RegisterProblem::MadeByNewerVersion},
        {"a register cut by 288 bytes", registerCut(288), RegisterProblem::Damaged},
        {"a register cut by a whole page", registerCut(4096), RegisterProblem::Damaged},
        {"a register cut inside its header",
         [registerCut](const auto& file) {
             registerCut(0)(file);
             // Keeps only the first 60 bytes, fewer than SQLite's 100-byte file header.
             WriteBytes(file, ReadBytes(file).substr(0, 60));
         },
         RegisterProblem::Damaged},
        {"a folder", [](const auto& file) { std::filesystem::create_directory(file); },
         RegisterProblem::NotARegister},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder / "register.sqlite3";
        c.make(file);
        std::map<std::string, std::string> before;
        // Snapshots every regular file in the folder, journals included, so a refused register can
        // be shown to be byte-for-byte unchanged.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.is_regular_file())
                before[entry.path().filename().string()] = ReadBytes(entry.path());
        }
        SqliteRegister reg(file, kWriter);
        const auto problem = ProblemOf([&] { reg.Reserve(Intent(kA), std::nullopt); });
        EXPECT_EQ(problem, c.problem);
        // Files that were taken are not checked any further.
        if (!c.problem) continue;
        // A later read has to report the same problem, so a refusal is not cleared by trying
        // again.
        EXPECT_EQ(ProblemOf([&] { reg.Count(); }), c.problem) << "and stays refused";
        std::map<std::string, std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.is_regular_file())
                after[entry.path().filename().string()] = ReadBytes(entry.path());
        }
        EXPECT_TRUE(after == before) << "the files were changed";
    }
}

// Every failure of the disk or the file is reported as its own cause, and the attempt it
// interrupted is not recorded.
TEST(SqliteRegister, SaysWhyItCannotRecord) {
    using testing::Fault;
    const struct {
        Fault fault;
        RegisterProblem problem;
    } cases[] = {
        {Fault::DiskFull, RegisterProblem::DiskFull},
        {Fault::ReadOnly, RegisterProblem::CannotWrite},
        {Fault::Busy, RegisterProblem::Locked},
        {Fault::ReadError, RegisterProblem::CannotRead},
        {Fault::SyncError, RegisterProblem::CannotWrite},
    };
    // File access goes through the fault VFS, and the short busy timeout keeps the Busy case
    // quick.
    SqliteRegisterSettings settings;
    settings.vfs = testing::FaultVfsName();
    settings.busyTimeoutMs = 50;
    // In a register that holds a record, and at the creation of a new one: nothing is left
    // that would stop the next try.
    for (const bool existing : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(existing ? "existing, fault " : "new, fault ") +
                         std::to_string(static_cast<int>(c.fault)));
            TempFolder folder;
            const auto file = folder / "register.sqlite3";
            // In the existing case, kB's record is written by an earlier register that is closed
            // before the faulty run.
            if (existing) {
                SqliteRegister reg(file, kWriter, settings);
                Write(reg, Intent(kB));
            }
            SqliteRegister reg(file, kWriter, settings);
            // The fault is armed only around the one Reserve and disarmed before any check, so the
            // next register opens normally.
            testing::ArmFault(c.fault);
            const auto problem = ProblemOf([&] { reg.Reserve(Intent(kA), std::nullopt); });
            testing::ArmFault(Fault::None);
            EXPECT_EQ(problem, c.problem);
            // A fresh register, without the fault VFS, has to accept kA; the count shows that the
            // faulted attempt left no row.
            SqliteRegister after(file, kWriter);
            EXPECT_TRUE(after.Reserve(Intent(kA), std::nullopt).attempt);
            EXPECT_EQ(after.Count(), existing ? 2 : 1) << "the interrupted attempt is not recorded";
        }
    }

    // An outcome that cannot be committed leaves its attempt not known.
    TempFolder folder;
    SqliteRegister reg(folder / "register.sqlite3", kWriter, settings);
    // Reserve has already committed the attempt, so when Complete fails, the next Reserve for kA
    // finds it as an earlier attempt with no outcome.
    const auto attempt = reg.Reserve(Intent(kA), std::nullopt).attempt;
    ASSERT_TRUE(attempt);
    testing::ArmFault(Fault::DiskFull);
    EXPECT_EQ(ProblemOf([&] { reg.Complete(*attempt, WriteOutcome{}); }),
              RegisterProblem::DiskFull);
    testing::ArmFault(Fault::None);
    const Reservation next = reg.Reserve(Intent(kA), std::nullopt);
    ASSERT_TRUE(next.earlier);
    EXPECT_FALSE(next.earlier->outcome);
}

// Another program that holds the file's lock: refused after the timeout, nothing recorded.
TEST(SqliteRegister, ALockHeldByAnotherProgramIsReportedAsSuch) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegisterSettings settings;
    settings.busyTimeoutMs = 100;
    SqliteRegister reg(file, kWriter, settings);
    Write(reg, Intent(kB));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Utf8(file).c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE on a second connection holds the file's lock, so Reserve waits out its 100
    // ms busy timeout and reports Locked.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ProblemOf([&] { reg.Reserve(Intent(kA), std::nullopt); }), RegisterProblem::Locked);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // After the other connection rolls back and closes, the same register object records normally
    // again.
    EXPECT_TRUE(reg.Reserve(Intent(kA), std::nullopt).attempt);
}

TEST(SqliteRegister, ReadingNeverCreatesIt) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    // Count reports Missing and ForEach throws, and neither creates the file.
    EXPECT_EQ(ProblemOf([&] { reg.Count(); }), RegisterProblem::Missing);
    EXPECT_THROW(reg.ForEach([](const StoredRecord&) {}), RegisterError);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SqliteRegister, FolderThatCannotBeMadeIsAnError) {
    TempFolder folder;
    WriteBytes(folder / "file", "x");
    // The folder path runs through a regular file, so the folder cannot be created.
    SqliteRegister reg(folder / "file" / "register.sqlite3", kWriter);
    EXPECT_THROW(reg.Reserve(Intent(kA), std::nullopt), RegisterError);
    // An empty path has no folder at all, and that is reported as NoFolder.
    SqliteRegister nowhere({}, kWriter);
    EXPECT_EQ(ProblemOf([&] { nowhere.Reserve(Intent(kA), std::nullopt); }),
              RegisterProblem::NoFolder);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A job is kept with its settings and where it got to; after a crash it goes on past every
// number it attempted, and only an interrupted job (not one stopped or done) is offered.
}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A job is kept with its settings and where it got to; after a crash it goes on past every
// number it attempted, and only an interrupted job (not one stopped or done) is offered.
TEST(SqliteRegister, KeepsSeriesJobsToBeContinued) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SeriesSettings settings;
    settings.view = View::WG26;
    settings.version = 1;
    settings.facility = 188;
    settings.first = 24910;
    settings.count = 500;
    settings.tagType = TagType::EM4305;
    settings.locked = true;
    settings.site = "Northgate";
    SqliteRegister reg(file, kWriter);
    EXPECT_EQ(reg.UnfinishedJob("Northgate"), std::nullopt);
    // The job is created, then marked Running from index 0.
    const std::int64_t job = reg.CreateJob(settings);
    reg.RecordJobState(job, 0, JobState::Running);
    // Indexes 0 and 1 get outcomes; index 2 only gets its attempt reserved, as a crash between the
    // two steps would leave it.
    for (std::uint32_t index : {0u, 1u, 2u}) {
        WriteIntent intent =
            Intent(SeriesId(settings, index), 1765550000000, View::WG26, "Northgate");
        intent.job = job;
        const auto attempt = reg.Reserve(intent, std::nullopt).attempt;
        ASSERT_TRUE(attempt);
        if (index < 2) reg.Complete(*attempt, WriteOutcome{});
    }
    // The crash: the job's own record says 2, but the attempt for index 2 was made.
    reg.RecordJobState(job, 2, JobState::Running);

    const auto unfinished = reg.UnfinishedJob("Northgate");
    ASSERT_TRUE(unfinished);
    EXPECT_EQ(unfinished->job, job);
    // next is 3, one past the last attempted index, not the 2 the job itself recorded, so a
    // resumed job never writes index 2 twice.
    EXPECT_EQ(unfinished->next, 3u);
    EXPECT_EQ(unfinished->settings.view, View::WG26);
    EXPECT_EQ(unfinished->settings.facility, 188);
    EXPECT_EQ(unfinished->settings.first, 24910u);
    EXPECT_EQ(unfinished->settings.count, 500u);
    EXPECT_EQ(unfinished->settings.tagType, TagType::EM4305);
    EXPECT_TRUE(unfinished->settings.locked);
    EXPECT_EQ(reg.UnfinishedJob(""), std::nullopt) << "another site's job is not offered";
    SqliteRegister otherDesk(file, RegisterWriter{"VORN", "1.0", "DESK-2"});
    EXPECT_EQ(otherDesk.UnfinishedJob("Northgate"), std::nullopt) << "nor another desk's";

    // Paused still counts as unfinished; Stopped and Done end the job for good.
    for (const JobState end : {JobState::Stopped, JobState::Done}) {
        reg.RecordJobState(job, 3, JobState::Paused);
        EXPECT_TRUE(reg.UnfinishedJob("Northgate"));
        reg.RecordJobState(job, 3, end);
        EXPECT_EQ(reg.UnfinishedJob("Northgate"), std::nullopt);
    }
    std::vector<std::int64_t> jobs;
    reg.ForEach([&](const StoredRecord& record) { jobs.push_back(record.intent.job); });
    // All three records, including the one without an outcome, carry the job's key.
    EXPECT_EQ(jobs, (std::vector<std::int64_t>{job, job, job}));
}

}  // namespace
}  // namespace vorn
