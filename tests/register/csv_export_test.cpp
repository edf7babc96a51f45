#include "csv_export.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "card_id_text.h"
#include "temp_folder.h"

namespace vorn {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

const RegisterWriter kWriter{"VORN", "1.0", "DESK-1"};

WriteIntent Intent(std::int64_t time, TagType type, bool locked, View view, CardId id,
                   std::string site = "") {
    return WriteIntent{time, type, locked, view, id, std::move(site)};
}

void Write(SqliteRegister& reg, const WriteIntent& intent, std::optional<WriteOutcome> outcome) {
    // Earlier rows of the same number are accepted: the export shows every attempt.
    const auto reservation = reg.Reserve(intent, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(reservation.attempt);
    if (outcome) reg.Complete(*reservation.attempt, *outcome);
}

int Exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    const std::u8string name = file.u8string();
    int code = sqlite3_open(std::string(name.begin(), name.end()).c_str(), &db);
    if (code == SQLITE_OK) code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code;
}

TEST(CsvExport, WritesEveryAttemptOldestFirstByteForByte) {
    TempFolder folder;
    SqliteRegister reg(folder / "register.sqlite3", kWriter);
    const CardId id{1, 0, 0xBC, 0x61, 0x4E};
    Write(reg, Intent(1765550096789, TagType::T5577, false, View::WG34, id), WriteOutcome{});
    Write(reg,
          Intent(1765550100000, TagType::EM4305, true, View::WG26, CardId{255, 0, 7, 0x04, 0xB1},
                 "North, \"A\""),
          WriteOutcome{3, {}});
    Write(reg,
          Intent(1765550101001, TagType::T5577, true, View::WG34, CardId{0, 0xFF, 0xFF, 0xFF, 0xFF},
                 "=HYPERLINK(\"x\")"),
          WriteOutcome{-70000, {}});
    Write(reg, Intent(1765550102000, TagType::T5577, false, View::WG34, id),
          WriteOutcome{0, ReadBack{0, id}});
    Write(reg, Intent(1765550103000, TagType::T5577, false, View::WG34, id),
          WriteOutcome{0, ReadBack{0, CardId{1, 0, 0, 0, 9}}});
    Write(reg, Intent(1765550104000, TagType::T5577, false, View::WG34, id),
          WriteOutcome{0, ReadBack{1, {}}});
    Write(reg, Intent(1765550105000, TagType::T5577, false, View::WG34, id), std::nullopt);

    const auto file = folder / "export.csv";
    // A clock set to daylight saving time between the fourth and the fifth record.
    const UtcOffset offset = [](std::int64_t seconds) { return seconds < 1765550103 ? 60 : 120; };
    EXPECT_EQ(ExportRegister(reg, file, offset), 7);
    EXPECT_EQ(ReadBytes(file),
              "time,site,desk,job,tag_type,locked,view,version,wg34,wg26_facility,wg26_card,id_hex,"
              "outcome\r\n"
              "2025-12-12T15:34:56.789+01:00,,DESK-1,,T5577,no,WG34,001,0012345678,188,24910,"
              "0100BC614E,written\r\n"
              "2025-12-12T15:35:00.000+01:00,\"North, \"\"A\"\"\",DESK-1,,EM4305,yes,WG26,255,"
              "0000459953,007,01201,FF000704B1,failed (status 3)\r\n"
              "2025-12-12T15:35:01.001+01:00,\"'=HYPERLINK(\"\"x\"\")\",DESK-1,,T5577,yes,WG34,000,"
              "4294967295,255,65535,00FFFFFFFF,not known (status -70000)\r\n"
              "2025-12-12T15:35:02.000+01:00,,DESK-1,,T5577,no,WG34,001,0012345678,188,24910,"
              "0100BC614E,verified\r\n"
              "2025-12-12T16:35:03.000+02:00,,DESK-1,,T5577,no,WG34,001,0012345678,188,24910,"
              "0100BC614E,not verified (read 0100000009)\r\n"
              "2025-12-12T16:35:04.000+02:00,,DESK-1,,T5577,no,WG34,001,0012345678,188,24910,"
              "0100BC614E,not verified (read status 1)\r\n"
              "2025-12-12T16:35:05.000+02:00,,DESK-1,,T5577,no,WG34,001,0012345678,188,24910,"
              "0100BC614E,not known (no outcome recorded)\r\n");
}

// The job window exports its own job's rows; the menu and --export, every row with its job.
TEST(CsvExport, ExportsOneJobOrEverything) {
    TempFolder folder;
    SqliteRegister reg(folder / "register.sqlite3", kWriter);
    const std::int64_t job = reg.CreateJob(SeriesSettings{});
    for (std::uint8_t n = 1; n <= 3; ++n) {
        WriteIntent intent =
            Intent(1765550000000, TagType::T5577, false, View::WG34, CardId{0, 0, 0, 0, n});
        if (n != 2) intent.job = job;
        Write(reg, intent, WriteOutcome{});
    }
    EXPECT_EQ(ExportRegister(reg, folder / "all.csv"), 3);
    EXPECT_EQ(ExportRegister(reg, folder / "job.csv", SystemUtcOffset, job), 2);
    const std::string one = ReadBytes(folder / "job.csv");
    EXPECT_NE(one.find(",DESK-1," + std::to_string(job) + ",T5577,no,WG34,000,0000000001,"),
              std::string::npos)
        << one;
    EXPECT_EQ(one.find("0000000002"), std::string::npos) << one;
    EXPECT_NE(ReadBytes(folder / "all.csv").find(",DESK-1,,T5577,no,WG34,000,0000000002,"),
              std::string::npos);
}

TEST(CsvExport, AnEmptyRegisterGivesTheHeaderOnly) {
    TempFolder folder;
    WriteBytes(folder / "register.sqlite3", "");
    SqliteRegister reg(folder / "register.sqlite3", kWriter);
    Write(reg, Intent(1, TagType::T5577, false, View::WG34, CardId{}), std::nullopt);
    SqliteRegister fresh(folder / "fresh.sqlite3", kWriter);
    ASSERT_TRUE(fresh.Reserve(Intent(1, TagType::T5577, false, View::WG34, CardId{}), std::nullopt)
                    .attempt);
    EXPECT_EQ(ExportRegister(fresh, folder / "export.csv"), 1);
}

TEST(CsvExport, ReplacesAnOldFileOnlyWhenDoneAndTouchesNothingElse) {
    TempFolder folder;
    const auto file = folder / "export.csv";
    WriteBytes(file, "old contents");
    WriteBytes(folder / "export.csv.part", "a file of the user's");

    SqliteRegister missing(folder / "none.sqlite3", kWriter);
    EXPECT_THROW(ExportRegister(missing, file), RegisterError);
    EXPECT_EQ(ReadBytes(file), "old contents");
    EXPECT_FALSE(std::filesystem::exists(folder / "none.sqlite3"));

    SqliteRegister reg(folder / "register.sqlite3", kWriter);
    Write(reg, Intent(1, TagType::T5577, false, View::WG34, CardId{}), WriteOutcome{});
    EXPECT_THROW(ExportRegister(reg, folder / "no such folder" / "export.csv"), ExportError);
    EXPECT_THROW(ExportRegister(reg, folder.path()), ExportError) << "a folder";

    EXPECT_EQ(ExportRegister(reg, file), 1);
    EXPECT_EQ(ReadBytes(file).substr(0, CsvHeader().size()), CsvHeader());
    EXPECT_EQ(ReadBytes(folder / "export.csv.part"), "a file of the user's");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u) << "register, export and the user's file, nothing left over";
}

// However the register's file is named, the export never lands on it or its journals.
TEST(CsvExport, RefusesTheRegisterItself) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    const auto file = folder / "register.sqlite3";
    SqliteRegister reg(file, kWriter);
    Write(reg, Intent(1, TagType::T5577, false, View::WG34, CardId{}), WriteOutcome{});
    std::filesystem::create_hard_link(file, folder / "hard link");
    std::vector<std::filesystem::path> targets = {
        file,
        folder / "sub" / ".." / "register.sqlite3",
        folder / "hard link",
        folder / "register.sqlite3-journal",
        folder / "register.sqlite3-wal",
    };
    // Not every system lets a program make a symbolic link (Windows without the right).
    std::error_code noLinks;
    std::filesystem::create_symlink(file, folder / "symbolic link", noLinks);
    if (!noLinks) targets.push_back(folder / "symbolic link");
    const std::string before = ReadBytes(file);
    for (const auto& target : targets) {
        EXPECT_THROW(ExportRegister(reg, target), ExportError) << target;
        EXPECT_EQ(ReadBytes(file), before);
    }
    EXPECT_EQ(reg.Count(), 1);
}

// A register damaged inside is reported, and the export file is not made.
TEST(CsvExport, ADamagedRegisterFailsTheExport) {
    const struct {
        const char* name;
        const char* sql;  // run by another program after the triggers are dropped
    } cases[] = {
        {"an impossible time", "UPDATE attempts SET time_utc_ms = 0 WHERE id = 2"},
        {"an impossible tag type", "UPDATE attempts SET tag_type = 'X' WHERE id = 2"},
        {"a number that does not match the ID", "UPDATE attempts SET number32 = 7 WHERE id = 2"},
        {"an outcome that contradicts itself",
         "UPDATE outcomes SET may_be_on_tag = 0 WHERE attempt = 2"},
        {"a page overwritten", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder / "register.sqlite3";
        {
            SqliteRegister reg(file, kWriter);
            for (std::uint8_t n = 1; n <= 3; ++n)
                Write(
                    reg,
                    Intent(1765550000000, TagType::T5577, false, View::WG34, CardId{0, 0, 0, 0, n}),
                    WriteOutcome{});
        }
        if (c.sql) {
            ASSERT_EQ(Exec(file,
                           "PRAGMA ignore_check_constraints = ON; "
                           "DROP TRIGGER attempts_never_changed; "
                           "DROP TRIGGER outcomes_never_changed; " +
                               std::string(c.sql)),
                      SQLITE_OK);
        } else {
            std::string bytes = ReadBytes(file);
            ASSERT_GT(bytes.size(), 3 * 4096u);
            std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x55');
            WriteBytes(file, bytes);
        }
        SqliteRegister reg(file, kWriter);
        try {
            ExportRegister(reg, folder / "export.csv");
            ADD_FAILURE() << "exported a damaged register";
        } catch (const RegisterError& error) {
            EXPECT_EQ(error.problem(), RegisterProblem::Damaged) << error.detail();
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "export.csv"));
    }
}

TEST(CsvField, QuotesOnlyWhatRfc4180Requires) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"\n", "\"\n\""},
        {"卡号", "卡号"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(CsvText, NeverStartsAFormula) {
    const std::pair<const char*, const char*> cases[] = {
        {"Northgate", "Northgate"}, {"=1+1", "'=1+1"}, {"+1", "'+1"},         {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},  {"a=b", "a=b"},    {"=A,B", "\"'=A,B\""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(CsvText(text), field) << text;
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The export makes the numbers' texts itself, for speed: they are the window's texts exactly.
TEST(CsvRow, ShowsTheNumbersAsTheWindowDoes) {
    const CardId ids[] = {{0, 0, 0, 0, 0},          {255, 255, 255, 255, 255},
                          {1, 0, 0xBC, 0x61, 0x4E}, {7, 0x80, 0, 0, 1},
                          {0, 0, 0, 0xFF, 0xFF},    {9, 0x3B, 0x9A, 0xCA, 0x00}};
    for (const CardId& id : ids) {
        StoredRecord stored;
        stored.intent.timeUtcMs = 1765550000000;
        stored.intent.id = id;
        const std::string row = CsvRow(stored, [](std::int64_t) { return 0; });
        const CardIdTexts texts = TextsOf(id);
        EXPECT_NE(row.find("," + texts.b4 + "," + texts.wg34 + "," + texts.wg26Facility + "," +
                           texts.wg26Card + "," + HexOf(id) + ","),
                  std::string::npos)
            << row;
    }
}

}  // namespace
}  // namespace vorn
