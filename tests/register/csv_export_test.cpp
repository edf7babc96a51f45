#include "csv_export.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace vorn {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

WriteRecord Attempt(std::int64_t time, TagType type, bool locked, View view, CardId id,
                    std::int32_t status, std::optional<ReadBack> readBack = std::nullopt) {
    return WriteRecord{time, type, locked, view, id, status, readBack};
}

TEST(CsvExport, WritesEveryRecordOldestFirstByteForByte) {
    TempFolder folder;
    SqliteRegister reg(folder / "register.sqlite3", RegisterWriter{"VORN", "1.0"});
    const CardId id{1, 0, 0xBC, 0x61, 0x4E};
    reg.Record(Attempt(1765550096789, TagType::T5577, false, View::WG34, id, 0));
    reg.Record(Attempt(1765550100000, TagType::EM4305, true, View::WG26,
                       CardId{255, 0, 7, 0x04, 0xB1}, 3));
    reg.Record(Attempt(1765550101001, TagType::T5577, true, View::WG34,
                       CardId{0, 0xFF, 0xFF, 0xFF, 0xFF}, -70000));
    reg.Record(Attempt(1765550102000, TagType::T5577, false, View::WG34, id, 0, ReadBack{0, id}));
    reg.Record(Attempt(1765550103000, TagType::T5577, false, View::WG34, id, 0,
                       ReadBack{0, CardId{1, 0, 0, 0, 9}}));
    reg.Record(Attempt(1765550104000, TagType::T5577, false, View::WG34, id, 0, ReadBack{1, {}}));

    const auto file = folder / "export.csv";
    // A clock set to daylight saving time between the fourth and the fifth record.
    const UtcOffset offset = [](std::int64_t seconds) { return seconds < 1765550103 ? 60 : 120; };
    EXPECT_EQ(ExportRegister(reg, file, offset), 6);
    EXPECT_EQ(ReadBytes(file),
              "time,tag_type,locked,view,version,wg34,wg26_facility,wg26_card,id_hex,outcome\r\n"
              "2025-12-12T15:34:56.789+01:00,T5577,no,WG34,001,0012345678,188,24910,0100BC614E,"
              "written\r\n"
              "2025-12-12T15:35:00.000+01:00,EM4305,yes,WG26,255,0000459953,007,01201,FF000704B1,"
              "failed (status 3)\r\n"
              "2025-12-12T15:35:01.001+01:00,T5577,yes,WG34,000,4294967295,255,65535,00FFFFFFFF,"
              "failed (status -70000)\r\n"
              "2025-12-12T15:35:02.000+01:00,T5577,no,WG34,001,0012345678,188,24910,0100BC614E,"
              "verified\r\n"
              "2025-12-12T16:35:03.000+02:00,T5577,no,WG34,001,0012345678,188,24910,0100BC614E,"
              "not verified (read 0100000009)\r\n"
              "2025-12-12T16:35:04.000+02:00,T5577,no,WG34,001,0012345678,188,24910,0100BC614E,"
              "not verified (read status 1)\r\n");
}

TEST(CsvExport, AnEmptyRegisterGivesTheHeaderOnly) {
    TempFolder folder;
    SqliteRegister reg(folder / "register.sqlite3", RegisterWriter{"VORN", "1.0"});
    reg.LastSuccessfulWrite(CardId{});  // creates it
    EXPECT_EQ(ExportRegister(reg, folder / "export.csv"), 0);
    EXPECT_EQ(ReadBytes(folder / "export.csv"), CsvHeader());
}

TEST(CsvExport, ReplacesAnOldFileOnlyWhenDone) {
    TempFolder folder;
    const auto file = folder / "export.csv";
    WriteBytes(file, "old contents");

    SqliteRegister missing(folder / "none.sqlite3", RegisterWriter{"VORN", "1.0"});
    EXPECT_THROW(ExportRegister(missing, file), RegisterError);
    EXPECT_EQ(ReadBytes(file), "old contents");
    EXPECT_FALSE(std::filesystem::exists(folder / "none.sqlite3"));

    SqliteRegister reg(folder / "register.sqlite3", RegisterWriter{"VORN", "1.0"});
    reg.Record(WriteRecord{});
    EXPECT_THROW(ExportRegister(reg, folder / "no such folder" / "export.csv"), ExportError);

    EXPECT_EQ(ExportRegister(reg, file), 1);
    EXPECT_EQ(ReadBytes(file).substr(0, CsvHeader().size()), CsvHeader());
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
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

}  // namespace
}  // namespace vorn
