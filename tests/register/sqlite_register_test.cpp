#include "sqlite_register.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace vorn {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

const RegisterWriter kWriter{"VORN", "1.0"};
constexpr CardId kA{1, 0, 0xBC, 0x61, 0x4E};
constexpr CardId kB{1, 0, 0xBC, 0x61, 0x4F};

WriteRecord Attempt(CardId id, std::int64_t time, std::int32_t status = 0,
                    std::optional<ReadBack> readBack = std::nullopt) {
    WriteRecord record;
    record.timeUtcMs = time;
    record.id = id;
    record.writeStatus = status;
    record.readBack = readBack;
    return record;
}

std::vector<StoredRecord> All(SqliteRegister& reg) {
    std::vector<StoredRecord> records;
    reg.ForEach([&](const StoredRecord& stored) { records.push_back(stored); });
    return records;
}

// Runs SQL on the file through a connection of its own; returns SQLite's result code.
int Exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    const std::u8string name = file.u8string();
    int code = sqlite3_open(std::string(name.begin(), name.end()).c_str(), &db);
    if (code == SQLITE_OK) code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code;
}

TEST(SqliteRegister, IsCreatedAtItsFirstUseWithItsFolder) {
    TempFolder folder;
    const auto file = folder / "sub" / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(reg.LastSuccessfulWrite(kA), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(reg.Count(), 0);
}

TEST(SqliteRegister, RecordsSurviveClosingAndReopening) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    WriteRecord full = Attempt(kB, 1765550000123, 0, ReadBack{0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
    full.tagType = TagType::EM4305;
    full.locked = true;
    full.view = View::WG26;
    {
        SqliteRegister reg(file, kWriter);
        reg.Record(Attempt(kA, 1765550000000));
        reg.Record(full);
    }
    SqliteRegister reopened(file, RegisterWriter{"VORN V2", "2.0"});
    const auto records = All(reopened);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].record.id, kA);
    EXPECT_EQ(records[0].edition, "VORN");
    EXPECT_EQ(records[0].version, "1.0");
    EXPECT_FALSE(records[0].record.readBack);
    const StoredRecord& second = records[1];
    EXPECT_EQ(second.record.timeUtcMs, 1765550000123);
    EXPECT_EQ(second.record.tagType, TagType::EM4305);
    EXPECT_TRUE(second.record.locked);
    EXPECT_EQ(second.record.view, View::WG26);
    EXPECT_EQ(second.record.id, kB);
    ASSERT_TRUE(second.record.readBack);
    EXPECT_EQ(second.record.readBack->id, (CardId{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(second.wg34, "0012345679");
    EXPECT_EQ(second.wg26Facility, "188");
    EXPECT_EQ(second.wg26Card, "24911");
    EXPECT_EQ(reopened.LastSuccessfulWrite(kA), 1765550000000);
}

// Only writes that put the identifier on a tag count; the latest one is named.
TEST(SqliteRegister, LooksUpTheLastSuccessfulWrite) {
    struct Case {
        const char* name;
        std::vector<WriteRecord> records;
        std::optional<std::int64_t> last;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"written", {Attempt(kA, 10)}, 10},
        {"failed", {Attempt(kA, 10, 3)}, std::nullopt},
        {"verified", {Attempt(kA, 10, 0, ReadBack{0, kA})}, 10},
        {"read back another id", {Attempt(kA, 10, 0, ReadBack{0, kB})}, std::nullopt},
        {"read back failed", {Attempt(kA, 10, 0, ReadBack{1, kA})}, std::nullopt},
        {"another id", {Attempt(kB, 10)}, std::nullopt},
        {"latest success", {Attempt(kA, 10), Attempt(kA, 30), Attempt(kA, 40, 3)}, 30},
        // The order of recording decides, not the clock, which may have been set back.
        {"clock set back", {Attempt(kA, 50), Attempt(kA, 20)}, 20},
        {"version byte differs", {Attempt(CardId{2, 0, 0xBC, 0x61, 0x4E}, 10)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        SqliteRegister reg(folder / "r.sqlite3", kWriter);
        for (const WriteRecord& record : c.records) reg.Record(record);
        EXPECT_EQ(reg.LastSuccessfulWrite(kA), c.last);
    }
}

TEST(SqliteRegister, TwoConnectionsWriteAtOnce) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegister first(file, kWriter);
    SqliteRegister second(file, RegisterWriter{"VORN V2", "1.0"});
    first.Record(Attempt(kA, 1));
    EXPECT_EQ(second.LastSuccessfulWrite(kA), 1);  // sees the other window's record at once

    constexpr int kEach = 20;
    const auto writeMany = [&](SqliteRegister& reg, CardId id) {
        for (int i = 0; i < kEach; ++i) reg.Record(Attempt(id, 100 + i));
    };
    std::thread a(writeMany, std::ref(first), kA);
    std::thread b(writeMany, std::ref(second), kB);
    a.join();
    b.join();

    SqliteRegister third(file, kWriter);
    EXPECT_EQ(third.Count(), 1 + 2 * kEach);
    EXPECT_EQ(third.LastSuccessfulWrite(kB), 100 + kEach - 1);
}

TEST(SqliteRegister, IsADatabaseWithIdentitySchemaVersionAndWriteAheadLog) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegister(file, kWriter).Record(Attempt(kA, 1));
    sqlite3* db = nullptr;
    const std::u8string name = file.u8string();
    ASSERT_EQ(sqlite3_open(std::string(name.begin(), name.end()).c_str(), &db), SQLITE_OK);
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
    EXPECT_EQ(value("PRAGMA application_id"), std::to_string(0x564F524E));
    EXPECT_EQ(value("PRAGMA user_version"), "1");
    EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
    sqlite3_close(db);
}

TEST(SqliteRegister, NeverChangesOrDeletesARecord) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    reg.Record(Attempt(kA, 1));
    EXPECT_NE(Exec(file, "UPDATE writes SET write_status = 3"), SQLITE_OK);
    EXPECT_NE(Exec(file, "DELETE FROM writes"), SQLITE_OK);
    EXPECT_EQ(reg.LastSuccessfulWrite(kA), 1);
}

// Another program's file is refused and left exactly as it was.
TEST(SqliteRegister, RefusesAFileThatIsNotAVornRegister) {
    struct Case {
        const char* name;
        std::string sql;  // makes an SQLite database; empty: the bytes below
        std::string bytes;
        RegisterProblem problem;
    };
    const Case cases[] = {
        {"text file", "", "time,id\r\n1,2\r\n", RegisterProblem::NotARegister},
        {"another program's database", "CREATE TABLE contacts (name TEXT);", "",
         RegisterProblem::NotARegister},
        {"another application id",
         "PRAGMA application_id = 1; PRAGMA user_version = 1; CREATE TABLE writes (id INTEGER);",
         "", RegisterProblem::NotARegister},
        {"a newer register",
         "PRAGMA application_id = 1448038990; PRAGMA user_version = 2; CREATE TABLE writes (x);",
         "", RegisterProblem::MadeByNewerVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder / "other.db";
        if (c.sql.empty()) {
            WriteBytes(file, c.bytes);
        } else {
            ASSERT_EQ(Exec(file, c.sql), SQLITE_OK);
        }
        const std::string before = ReadBytes(file);
        SqliteRegister reg(file, kWriter);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                reg.Record(Attempt(kA, 1));
                ADD_FAILURE() << "recorded into a file that is not a register";
            } catch (const RegisterError& error) {
                EXPECT_EQ(error.problem(), c.problem) << error.detail();
                const std::u8string path = file.u8string();
                EXPECT_EQ(error.path(), std::string(path.begin(), path.end()));
            }
        }
        EXPECT_TRUE(ReadBytes(file) == before) << "the file was changed";
        EXPECT_FALSE(std::filesystem::exists(folder / "other.db-wal"));
    }
}

TEST(SqliteRegister, ReadingNeverCreatesIt) {
    TempFolder folder;
    const auto file = folder / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    try {
        reg.Count();
        ADD_FAILURE() << "counted a register that does not exist";
    } catch (const RegisterError& error) {
        EXPECT_EQ(error.problem(), RegisterProblem::Missing);
    }
    EXPECT_THROW(reg.ForEach([](const StoredRecord&) {}), RegisterError);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SqliteRegister, FolderThatCannotBeMadeIsAnError) {
    TempFolder folder;
    WriteBytes(folder / "file", "x");
    SqliteRegister reg(folder / "file" / "register.sqlite3", kWriter);
    EXPECT_THROW(reg.LastSuccessfulWrite(kA), RegisterError);
    SqliteRegister nowhere({}, kWriter);
    EXPECT_THROW(nowhere.Record(Attempt(kA, 1)), RegisterError);
}

}  // namespace
}  // namespace vorn
