// The programs' command line: --help and --version, in the edition's language.
#pragma once

#include <QString>
#include <QStringList>

#include "frm_rw_layout.h"

namespace vorn::qtui {

struct CommandLineOutcome {
    bool openWindow = false;  // no options: the window opens; otherwise the program exits
    int exitCode = 0;
    QString out;  // for standard output
    QString err;  // for standard error
};

// The edition's name with the version, as --version prints it: "VORN 1.00".
QString VersionLine(ui::Edition edition);

// Reads the arguments (the program's name first). Needs a QCoreApplication for the program's
// name in the usage text.
CommandLineOutcome ParseCommandLine(const QStringList& arguments, ui::Edition edition);

}  // namespace vorn::qtui
