// The register of written tags in an SQLite file: one record per write that reached MF_Write,
// never changed or deleted. Opened at the first use, not when it is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "write_register.h"

struct sqlite3;

namespace vorn {

// The program that writes the records.
struct RegisterWriter {
    std::string edition;  // "VORN" or "VORN V2"
    std::string version;  // the program's version
};

// A record as it is stored, with what the register adds to it.
struct StoredRecord {
    WriteRecord record;
    std::string edition;
    std::string version;
    std::string wg34;  // the views as the window showed them
    std::string wg26Facility;
    std::string wg26Card;
};

class SqliteRegister : public WriteRegister {
  public:
    // An empty path means that no folder for it could be found; every use then fails.
    SqliteRegister(std::filesystem::path path, RegisterWriter writer);
    ~SqliteRegister() override;
    SqliteRegister(const SqliteRegister&) = delete;
    SqliteRegister& operator=(const SqliteRegister&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Both create the file (and its folder) when it does not exist yet.
    std::optional<std::int64_t> LastSuccessfulWrite(const CardId& id) override;
    void Record(const WriteRecord& record) override;

    // These never create it: a missing file throws RegisterError.
    std::int64_t Count();
    // Every record, oldest first, from one consistent view of the file.
    void ForEach(const std::function<void(const StoredRecord&)>& visit);

  private:
    struct Statements;
    void Open(bool create);
    [[noreturn]] void Fail(RegisterProblem problem, const std::string& what) const;
    std::string PathText() const;

    std::filesystem::path path_;
    RegisterWriter writer_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
};

// The five bytes B4..B0 as one 40-bit number, the form in which the register keeps them.
std::int64_t PackCardId(const CardId& id);
CardId UnpackCardId(std::int64_t packed);

}  // namespace vorn
