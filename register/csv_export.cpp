/*
 * Turns register records into CSV rows and writes the export file. ExportRegister first rejects a
 * folder and the register's own files and runs the integrity check. It then writes the header and
 * one CsvRow per kept record to a freshly created .part file beside the target. After a flush and
 * close it renames that file over the target, and any failure removes the partial file. CsvText
 * protects typed text from spreadsheet formulas, and CsvField adds RFC 4180 quoting.
 */
#include "csv_export.h"

#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "card_id_text.h"
#include "export_file.h"

namespace vorn {
namespace {

// Copies the UTF-8 bytes of the path, so messages are UTF-8 on every platform.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A whole number in `width` decimal digits, zeros in front: the texts the window shows for an
// identifier's parts, made directly from the integer, since an export makes millions of them.
std::string Digits(std::uint64_t value, int width) {
    // Digits(42, 5): i=4 gets '2', i=3 gets '4', then value is 0 and "00042" is returned. A value
    // of 0 gives all zeros.
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value != 0; --i, value /= 10) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
    return text;
}

// The export must never land on the register or on one of its journals: it would replace the
// only record of what was written.
void RefuseTheRegisterItself(const Register& source, const std::filesystem::path& file) {
    // Only a SqliteRegister has a local file to collide with.
    const auto* local = dynamic_cast<const SqliteRegister*>(&source);
    if (!local) return;  // a server's register is no file here
    // "" is the register file itself; the others are the SQLite companion files.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path companion = local->path();
        companion += suffix;
        std::error_code error;
        // If either canonical form fails, error is set and the name match is false, so SameFile
        // decides.
        const bool sameName = std::filesystem::weakly_canonical(companion, error) ==
                                  std::filesystem::weakly_canonical(file, error) &&
                              !error;
        if (sameName || SameFile(companion, file)) {
            // For example, "r.db-wal is the register itself (its wal): choose another file";
            // suffix + 1 skips the '-'.
            throw ExportError(PathText(file) + " is the register itself" +
                              (*suffix ? std::string(" (its ") + (suffix + 1) + ")" : "") +
                              ": choose another file");
        }
    }
}

// A name in the target's folder that no file has yet; the caller creates it exclusively.
std::filesystem::path PartialName(const std::filesystem::path& file, std::mt19937_64& random) {
    // Appends 16 hex digits, as in "out.csv.0123456789abcdef.part".
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.part",
                  static_cast<unsigned long long>(random()));
    std::filesystem::path partial = file;
    partial += suffix;
    return partial;
}

// Lets unique_ptr close the file on every path that still owns it.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Plain text is returned as is. a"b becomes "a""b" with each quote doubled and the whole field
// quoted.
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// "=1+1" becomes '=1+1. "-5,3" becomes "'-5,3", quoted because of the comma.
std::string CsvText(std::string_view text) {
    // A spreadsheet runs a field that starts like this as a formula.
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        std::string neutral(1, '\'');
        neutral.append(text);
        return CsvField(neutral);
    }
    return CsvField(text);
}

// These 13 columns must stay in step with the fields of CsvRow: version is b4, wg34 is Number(),
// wg26_facility is b2 and wg26_card is LowPart().
std::string CsvHeader() {
    return "time,site,desk,job,tag_type,locked,view,version,wg34,wg26_facility,wg26_card,id_hex,"
           "outcome\r\n";
}

// Cases are tried in order: no outcome, refused, nonzero write status, no read-back, succeeded,
// else not verified. Write status 3 with no read-back and MayBeOnTag false gives "not written
// (status 3)".
std::string OutcomeText(const StoredRecord& stored) {
    if (!stored.outcome) return "not known (no outcome recorded)";
    const WriteOutcome& outcome = *stored.outcome;
    const CardId& id = stored.intent.id;
    if (outcome.Refused()) return "failed (status " + std::to_string(outcome.writeStatus) + ")";
    std::string readBack;
    if (outcome.readBack) {
        readBack = outcome.readBack->status != 0
                       ? "read status " + std::to_string(outcome.readBack->status)
                       : "read " + HexOf(outcome.readBack->id);
    }
    if (outcome.writeStatus != 0) {
        return (outcome.MayBeOnTag(id) ? "not known (status " : "not written (status ") +
               std::to_string(outcome.writeStatus) + (readBack.empty() ? "" : ", " + readBack) +
               ")";
    }
    if (!outcome.readBack) return "written";
    if (outcome.Succeeded(id)) return "verified";
    return "not verified (" + readBack + ")";
}

std::string CsvRow(const StoredRecord& stored, const UtcOffset& offset) {
    const WriteIntent& intent = stored.intent;
    // Every number is worked out from the identifier, never copied from stored text.
    const CardId& id = intent.id;
    // Site and desk were typed, so they go through CsvText. The outcome can hold ", read ...", so
    // it goes through CsvField. A job of 0 leaves its field empty.
    const std::string fields[] = {
        IsoLocalTime(intent.timeUtcMs, offset),
        CsvText(intent.site),
        CsvText(stored.desk),
        intent.job ? std::to_string(intent.job) : "",
        intent.tagType == TagType::EM4305 ? "EM4305" : "T5577",
        intent.locked ? "yes" : "no",
        intent.view == View::WG26 ? "WG26" : "WG34",
        Digits(id.b4, kWidthB4),
        Digits(static_cast<std::uint64_t>(id.Number()), kWidthB3B0),
        Digits(id.b2, kWidthB2),
        Digits(static_cast<std::uint64_t>(id.LowPart()), kWidthB1B0),
        HexOf(intent.id),
        CsvField(OutcomeText(stored)),
    };
    std::string row;
    row.reserve(128);
    for (const std::string& field : fields) {
        if (!row.empty()) row += ',';
        row += field;
    }
    // Rows end in CRLF, as RFC 4180 requires.
    return row + "\r\n";
}

std::int64_t ExportRegister(Register& source, const std::filesystem::path& file,
                            const UtcOffset& offset, std::int64_t job) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        throw ExportError(PathText(file) + " is a folder: choose a file name");
    }
    // Both checks run before any file is created. A failed integrity check throws RegisterError
    // and leaves the folder untouched.
    RefuseTheRegisterItself(source, file);
    source.CheckIntegrity();

    std::mt19937_64 random(std::random_device{}());
    std::filesystem::path partial;
    std::unique_ptr<std::FILE, CloseFile> out;
    std::string reason;
    // Up to 16 random names are tried. reason keeps the last failure for the message.
    for (int tries = 0; !out && tries < 16; ++tries) {
        partial = PartialName(file, random);
        out.reset(CreateNewFile(partial, reason));
    }
    if (!out)
        throw ExportError("cannot create a file in the folder of " + PathText(file) + ": " +
                          reason);

    std::int64_t count = 0;
    // The file is closed before the partial file is removed.
    const auto discard = [&] {
        out.reset();
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    };
    try {
        const auto put = [&](const std::string& text) {
            if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size())
                throw ExportError("cannot write " + PathText(partial) + " (is the disk full?)");
        };
        put(CsvHeader());
        source.ForEach([&](const StoredRecord& stored) {
            // count only includes rows of the chosen job. The header is never counted.
            if (job != 0 && stored.intent.job != job) return;
            put(CsvRow(stored, offset));
            ++count;
        });
        // A failed flush or close counts as a write failure. release() hands the file to fclose so
        // the deleter does not close it again.
        if (!FlushToDisk(out.get()))
            throw ExportError("cannot write " + PathText(partial) + " (is the disk full?)");
        if (std::fclose(out.release()) != 0)
            throw ExportError("cannot write " + PathText(partial) + " (is the disk full?)");
    } catch (...) {
        discard();
        throw;
    }
    // The target is replaced only now, once the partial file is complete. On failure the partial
    // file is removed.
    std::filesystem::rename(partial, file, error);
    if (error) {
        discard();
        throw ExportError("cannot replace " + PathText(file) + ": " + error.message());
    }
    return count;
}

}  // namespace vorn
