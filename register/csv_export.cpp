#include "csv_export.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "card_id_text.h"

namespace vorn {
namespace {

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string ThreeDigits(std::uint8_t value) {
    return {char('0' + value / 100), char('0' + value / 10 % 10), char('0' + value % 10)};
}

}  // namespace

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvHeader() {
    return "time,tag_type,locked,view,version,wg34,wg26_facility,wg26_card,id_hex,outcome\r\n";
}

std::string Outcome(const WriteRecord& record) {
    if (record.writeStatus != 0)
        return "failed (status " + std::to_string(record.writeStatus) + ")";
    if (!record.readBack) return "written";
    if (record.readBack->status != 0) {
        return "not verified (read status " + std::to_string(record.readBack->status) + ")";
    }
    if (record.readBack->id != record.id)
        return "not verified (read " + HexOf(record.readBack->id) + ")";
    return "verified";
}

std::string CsvRow(const StoredRecord& stored, const UtcOffset& offset) {
    const WriteRecord& record = stored.record;
    const std::string fields[] = {
        IsoLocalTime(record.timeUtcMs, offset),
        record.tagType == TagType::EM4305 ? "EM4305" : "T5577",
        record.locked ? "yes" : "no",
        record.view == View::WG26 ? "WG26" : "WG34",
        ThreeDigits(record.id.b4),
        stored.wg34,
        stored.wg26Facility,
        stored.wg26Card,
        HexOf(record.id),
        Outcome(record),
    };
    std::string row;
    row.reserve(128);
    for (const std::string& field : fields) {
        if (!row.empty()) row += ',';
        row += CsvField(field);
    }
    return row + "\r\n";
}

std::int64_t ExportRegister(SqliteRegister& source, const std::filesystem::path& file,
                            const UtcOffset& offset) {
    std::filesystem::path partial = file;
    partial += ".part";
    std::int64_t count = 0;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw ExportError("cannot create " + PathText(partial) + ": " + std::strerror(errno));
        }
        const auto fail = [&] {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw ExportError("cannot write " + PathText(partial) + " (is the disk full?)");
        };
        out << CsvHeader();
        try {
            source.ForEach([&](const StoredRecord& stored) {
                out << CsvRow(stored, offset);
                if (!out) fail();
                ++count;
            });
        } catch (const RegisterError&) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw;
        }
        out.flush();
        if (!out) fail();
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw ExportError("cannot replace " + PathText(file) + ": " + error.message());
    }
    return count;
}

}  // namespace vorn
