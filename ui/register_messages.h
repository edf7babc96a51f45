// What the window says about the register, the read-back, the export and itself, in its
// edition's language.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "card_id.h"
#include "frm_rw_layout.h"
#include "local_time.h"
#include "messages.h"
#include "reader_library.h"
#include "register.h"
#include "write_register.h"

namespace vorn::ui {

// The question before writing a credential that an earlier write may have put on a tag: what
// matches, when, where, and what became of it. The answer to default to is No.
std::string RewriteQuestion(const WriteIntent& intent, const EarlierWrite& earlier, Edition edition,
                            const UtcOffset& offset = SystemUtcOffset);

// The message for an error of the register or the read-back; nothing for any other error.
std::optional<std::string> RegisterErrorMessage(const std::exception& error, Edition edition,
                                                OperationContext context = {});

// Why the register cannot be used, in words (path not included).
std::string ProblemWords(const RegisterError& error, Edition edition);

struct AboutFacts {
    std::string version;
    std::string libraryPath;              // empty: no reader library bound yet
    std::string registerPath;             // empty: no folder for it
    std::optional<std::int64_t> records;  // empty: not readable, see registerProblem
    std::string registerProblem;
    bool keepRegister = true;
    std::string site;  // empty: no site set
};
std::string AboutText(const AboutFacts& facts, Edition edition);
// The facts of the window's About box that are known at once: its reader library and where
// the register is. The records are not counted yet.
AboutFacts GatherAboutFacts(const ReaderLibrary& library, const Register& reg, bool keepRegister);
// Counts the records through `connection`, one of the calling thread's own: off the window's
// thread, since a server that is away takes seconds to fail.
void CountRecords(AboutFacts& facts, Register& connection, Edition edition);

// `where`: the register's Where(), which the records came from.
std::string ExportDoneMessage(std::int64_t records, const std::string& file,
                              const std::string& where, Edition edition);
std::string ExportFailedMessage(const std::exception& error, Edition edition);
// The job window could not look for an unfinished job to offer.
std::string JobLookUpFailedMessage(const std::exception& error, Edition edition);

// Where the options are: the title bar's icon (Win32) or a right-click (Qt).
std::string WhereTheMenuIs(Edition edition);

}  // namespace vorn::ui
