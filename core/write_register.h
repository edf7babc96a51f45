// The register of written tags as the write operation sees it. Every window, program and desk
// that writes one register shares it, so the look-up and the attempt are one step: the intent is
// committed before anything reaches a tag, and two writers of one credential take turns. The
// SQLite register and the test fakes implement it.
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

// A write about to be sent to the reader.
struct WriteIntent {
    std::int64_t timeUtcMs = 0;  // milliseconds since 1970-01-01 00:00 UTC
    TagType tagType = TagType::T5577;
    bool locked = false;
    View view = View::WG34;
    CardId id;             // B4..B0 as sent
    std::string site;      // duplicates are judged within one site; empty is a site of its own
    std::int64_t job = 0;  // the series job it belongs to; 0: none
};

// What became of a write that reached MF_Write.
struct WriteOutcome {
    std::int32_t writeStatus = 0;      // MF_Write's status, as returned
    std::optional<ReadBack> readBack;  // empty when it was not read back

    // MF_Write refused it with a status of its own: the tag was not written.
    bool Refused() const {
        return writeStatus != 0 && writeStatus >= -32768 && writeStatus <= 32767;
    }
    // The tag holds `id` as far as VORN can tell: written, and read back when asked.
    bool Succeeded(const CardId& id) const {
        return writeStatus == 0 && (!readBack || (readBack->status == 0 && readBack->id == id));
    }
    // The tag may hold `id`: anything but a refusal or a read-back that read another identifier.
    // A status outside 16 bits, or a read-back that failed, cannot tell, so it may.
    bool MayBeOnTag(const CardId& id) const {
        if (readBack && readBack->status == 0) return readBack->id == id;
        return !Refused();
    }
};

// Why two identifiers are the same card at a door.
enum class CredentialMatch {
    SameWg34Number,           // B3..B0, whatever the version bytes: a WG34 controller ignores B4
    SameWg26FacilityAndCard,  // B2..B0, when either was written in the WG26 view
};

// Whether a door controller would take `earlier`, written in `earlierView`, for the card being
// written now.
std::optional<CredentialMatch> SameCredential(const CardId& now, View nowView,
                                              const CardId& earlier, View earlierView);

// An earlier write of the same credential, in the same site, that may be on a tag.
struct EarlierWrite {
    std::int64_t attempt = 0;  // the register's key of that attempt
    std::int64_t timeUtcMs = 0;
    CardId id;
    View view = View::WG34;
    CredentialMatch match = CredentialMatch::SameWg34Number;
    std::optional<WriteOutcome> outcome;  // empty: its writer stopped before recording it
    std::string desk;                     // the computer that wrote it
};

// Why the register cannot be used, for a message in the edition's language.
enum class RegisterProblem {
    NoFolder,            // no per-user data folder and no VORN_REGISTER
    Missing,             // there is no register yet (only when reading it)
    CannotRead,          // the file or its folder cannot be read
    CannotWrite,         // the file or its folder cannot be written (read-only, no permission)
    DiskFull,            // no room left for the record
    Locked,              // another program holds the file's lock for too long
    Damaged,             // the file is damaged: cut, overwritten, or its tables are gone
    NotARegister,        // another program's file
    MadeByNewerVersion,  // a later VORN changed its layout
    // A register on a server:
    BadConnectionString,  // the connection string cannot be read
    ServerUnreachable,    // no server answers at that address
    ServerTimedOut,       // the server did not answer in time
    PasswordNeeded,       // the server asks for a password that no password file gives
    LoginRefused,         // wrong password, or no such user or database
    TlsRefused,           // the encryption that the connection string asks for failed
    ConnectionLost,       // the connection broke during a call
    NoPermission,         // the user is not allowed to write the register
    NotInitialised,       // the database has no VORN register yet
    Failed,               // anything else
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

// What Reserve did: committed an attempt, or found an earlier write to ask about first.
struct Reservation {
    std::optional<std::int64_t> attempt;  // committed: write, then Complete it
    std::optional<EarlierWrite> earlier;  // nothing was recorded: ask the user first
};

class WriteRegister {
  public:
    virtual ~WriteRegister() = default;
    // In one transaction: looks for the latest earlier write of the same credential in the same
    // site that may be on a tag, newer than the attempt `accepted` (the one the user already
    // agreed to write over). If there is one, records nothing and returns it; otherwise commits
    // the attempt durably and returns its key. Throws RegisterError (then nothing is recorded).
    virtual Reservation Reserve(const WriteIntent& intent,
                                std::optional<std::int64_t> accepted) = 0;
    // Commits the outcome of a reserved attempt durably. Throws RegisterError; the attempt then
    // stays without an outcome, which counts as possibly on a tag.
    virtual void Complete(std::int64_t attempt, const WriteOutcome& outcome) = 0;
    // The look-up of Reserve alone, recording nothing: what a tag that reads `intent.id` may
    // be. Throws RegisterError.
    virtual std::optional<EarlierWrite> Find(const WriteIntent& intent) = 0;
};

}  // namespace vorn
