// How the register and the read-back end a write early, with what the window needs to say.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "card_id.h"
#include "write_register.h"

namespace vorn {

// The register could not record the attempt: nothing was sent to the reader.
class RegisterUnavailableError : public std::runtime_error {
  public:
    explicit RegisterUnavailableError(const RegisterError& cause)
        : std::runtime_error(std::string("register unavailable: ") + cause.what()), cause_(cause) {}
    const RegisterError& cause() const { return cause_; }

  private:
    RegisterError cause_;
};

// MF_Write reported success, but reading the tag back did not give the identifier written.
// The buzzer did not sound and the number was not advanced.
class NotVerifiedError : public std::runtime_error {
  public:
    NotVerifiedError(const CardId& written, const ReadBack& readBack, bool counting)
        : std::runtime_error("the tag was not verified after writing"),
          written_(written),
          readBack_(readBack),
          counting_(counting) {}
    const CardId& written() const { return written_; }
    const ReadBack& readBack() const { return readBack_; }
    bool counting() const { return counting_; }  // ADD 1 is ticked

  private:
    CardId written_;
    ReadBack readBack_;
    bool counting_;
};

// The outcome of a write that reached MF_Write could not be committed: the register keeps the
// attempt as not known, so the next write of the credential asks. outcome() is what the write
// would have reported without this (empty: the tag was written and all went well).
class RecordNotCommittedError : public std::runtime_error {
  public:
    RecordNotCommittedError(const RegisterError& cause, std::exception_ptr outcome, bool written,
                            bool advanced)
        : std::runtime_error(std::string("the outcome was not committed: ") + cause.what()),
          cause_(cause),
          outcome_(std::move(outcome)),
          written_(written),
          advanced_(advanced) {}
    const RegisterError& cause() const { return cause_; }
    const std::exception_ptr& outcome() const { return outcome_; }
    bool written() const { return written_; }    // the tag holds the identifier
    bool advanced() const { return advanced_; }  // the number in the window was advanced

  private:
    RegisterError cause_;
    std::exception_ptr outcome_;
    bool written_;
    bool advanced_;
};

}  // namespace vorn
