// The register of written tags as the write operation sees it: look up the last successful write
// of an identifier, record an attempt. The SQLite register and the test fakes implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "card_id.h"

namespace vorn {

enum class TagType { T5577, EM4305 };
enum class View { WG34, WG26 };

// What MF_Getsnr gave right after the write, when the read-back is on.
struct ReadBack {
    std::int32_t status = 0;  // MF_Getsnr's status
    CardId id;                // the identifier read; meaningful only when status is 0
};

// One write that reached MF_Write.
struct WriteRecord {
    std::int64_t timeUtcMs = 0;  // milliseconds since 1970-01-01 00:00 UTC
    TagType tagType = TagType::T5577;
    bool locked = false;
    View view = View::WG34;
    CardId id;                         // B4..B0 as sent
    std::int32_t writeStatus = 0;      // MF_Write's status
    std::optional<ReadBack> readBack;  // empty when the read-back is off

    // The tag holds the identifier as far as VORN can tell: written, and read back when asked.
    bool Succeeded() const {
        return writeStatus == 0 && (!readBack || (readBack->status == 0 && readBack->id == id));
    }
};

// Why the register cannot be used, for a message in the edition's language.
enum class RegisterProblem {
    NoFolder,            // no per-user data folder and no VORN_REGISTER
    Missing,             // there is no register yet (only when reading it)
    CannotOpen,          // the file or its folder cannot be created or opened
    NotARegister,        // another program's file
    MadeByNewerVersion,  // a later VORN changed its layout
    Failed,              // a look-up or commit failed
};

// The register cannot be used or refused a record. detail() is the system's own words.
class RegisterError : public std::runtime_error {
  public:
    RegisterError(RegisterProblem problem, std::string path, std::string detail)
        : std::runtime_error(path + ": " + detail),
          problem_(problem),
          path_(std::move(path)),
          detail_(std::move(detail)) {}
    RegisterProblem problem() const { return problem_; }
    const std::string& path() const { return path_; }  // UTF-8
    const std::string& detail() const { return detail_; }

  private:
    RegisterProblem problem_;
    std::string path_;
    std::string detail_;
};

class WriteRegister {
  public:
    virtual ~WriteRegister() = default;
    // The time (ms since 1970 UTC) of the last successful write of id, if there was one.
    // Throws RegisterError.
    virtual std::optional<std::int64_t> LastSuccessfulWrite(const CardId& id) = 0;
    // Commits the record durably before returning. Throws RegisterError.
    virtual void Record(const WriteRecord& record) = 0;
};

}  // namespace vorn
