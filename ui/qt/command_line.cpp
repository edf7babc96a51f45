/*
 * Declares the help, version and --export options, with texts in the edition's language. Turns the
 * parse into an outcome: text for stdout or stderr, an exit code, the export file, or leave to
 * open the window. Parse errors, an empty export name and stray arguments all give exit code 2,
 * with the full help appended to the error.
 */
#include "command_line.h"

#include <QCommandLineParser>

#include "series_command.h"
#include "version.h"

namespace vorn::qtui {
namespace {

// One edition's texts for the parser, as UTF-8 that is converted with QString::fromUtf8 where
// used.
struct Words {
    const char* name;
    const char* description;
    const char* help;
    const char* version;
    const char* noArguments;
    const char* exportHelp;
    const char* file;
    const char* exportNeedsFile;
};

Words WordsFor(ui::Edition edition) {
    if (edition == ui::Edition::Chinese) {
        return {"VORN V2",
                "用 USB 读写器读写 125 kHz ID 卡（中文版）。",
                "显示本帮助并退出。",
                "显示版本并退出。",
                "不接受参数：",
                "把已写卡登记表以 CSV 格式写入 FILE 后退出，不打开窗口。",
                "FILE",
                "--export needs the name of the CSV file to write."};
    }
    return {"VORN",
            "Reads and writes 125 kHz proximity ID tags with a USB reader/writer.",
            "Shows this help and exits.",
            "Shows the version and exits.",
            "Takes no arguments: ",
            "Writes the register of written tags to FILE as CSV and exits, without a window.",
            "FILE",
            "--export needs the name of the CSV file to write."};
}

}  // namespace

QString VersionLine(ui::Edition edition) {
    return QString::fromUtf8(WordsFor(edition).name) + " " + VORN_VERSION_TEXT;
}

// The branches are checked in order, so help wins over version and version over --export when
// several are given.
CommandLineOutcome ParseCommandLine(const QStringList& arguments, ui::Edition edition) {
    const Words words = WordsFor(edition);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(words.description));
    // Our own options rather than addHelpOption(): their descriptions in the edition's language.
    const QCommandLineOption help({"h", "help"}, QString::fromUtf8(words.help));
    const QCommandLineOption version({"v", "version"}, QString::fromUtf8(words.version));
    const QCommandLineOption exportTo("export", QString::fromUtf8(words.exportHelp),
                                      QString::fromUtf8(words.file));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(exportTo);

    CommandLineOutcome outcome;
    // An unknown option or an option missing its value makes parse fail.
    if (!parser.parse(arguments)) {
        outcome.exitCode = 2;
        outcome.err = parser.errorText() + "\n\n" + parser.helpText();
    } else if (parser.isSet(help)) {
        // The series job's options are read before Qt's parser (ui/series_command.h).
        outcome.out = parser.helpText() + QString::fromStdString(ui::SeriesHelp(edition));
    } else if (parser.isSet(version)) {
        outcome.out = VersionLine(edition) + "\n";
    } else if (parser.isSet(exportTo) && parser.positionalArguments().isEmpty()) {
        // --export is taken only with no positional arguments; with them, the later branch refuses
        // the arguments instead.
        outcome.exportFile = parser.value(exportTo);
        // An empty value, as in --export=, is refused rather than used as a file name.
        if (outcome.exportFile.isEmpty()) {
            outcome.exitCode = 2;
            outcome.err =
                "--export: " + QString::fromUtf8(words.file) + "?\n\n" + parser.helpText();
        }
    } else if (!parser.positionalArguments().isEmpty()) {
        // For example, "vorn foo bar" prints the no-arguments text followed by "foo bar", then the
        // help.
        outcome.exitCode = 2;
        outcome.err = QString::fromUtf8(words.noArguments) +
                      parser.positionalArguments().join(' ') + "\n\n" + parser.helpText();
    } else {
        // Reached only with no help, no version, no export and no positional arguments.
        outcome.openWindow = true;
    }
    return outcome;
}

}  // namespace vorn::qtui
