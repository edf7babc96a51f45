/*
 * Parses the arguments after the program name into a CommandLineAnswer. ParseCommandLine walks
 * them once, noting help, version and the export file and collecting anything else, then settles
 * on one outcome in priority order. Help builds the usage text and the refusal messages and
 * appends the series job's help; ProgramFileName supplies the name for its usage line.
 */
#include "command_line.h"

#include <windows.h>

#include "export_command.h"
#include "series_command.h"
#include "utf.h"
#include "version.h"

namespace vorn::win32 {
namespace {

// Any edition other than Chinese gets the English text.
std::string Say(ui::Edition edition, const char* english, const char* chinese) {
    return edition == ui::Edition::Chinese ? chinese : english;
}

std::string Help(ui::Edition edition, const std::string& programName) {
    return Say(edition, "Usage: ", "用法：") + programName +
           Say(edition, " [options]\n", " [选项]\n") +
           Say(edition, "Reads and writes 125 kHz proximity ID tags with a USB reader/writer.\n\n",
               "用 USB 读写器读写 125 kHz ID 卡（中文版）。\n\n") +
           Say(edition, "Options:\n", "选项：\n") +
           Say(edition,
               "  -h, --help                 Shows this help and exits.\n"
               "  -v, --version              Shows the version and exits.\n"
               "  --export <FILE>            Writes the register of written tags to FILE as CSV\n"
               "                             and exits, without a window.\n",
               "  -h, --help                 显示本帮助并退出。\n"
               "  -v, --version              显示版本并退出。\n"
               "  --export <FILE>            把已写卡登记表以 CSV 格式写入 FILE "
               "后退出，不打开窗口。\n") +
           ui::SeriesHelp(edition);
}

}  // namespace

CommandLineAnswer ParseCommandLine(const std::vector<std::string>& arguments, ui::Edition edition,
                                   const std::string& programName) {
    CommandLineAnswer answer;
    // Every refusal exits with code 2 and puts the reason and the full help on standard error; out
    // stays empty.
    const auto refuse = [&](const std::string& why) {
        answer.exitCode = 2;
        answer.err = why + "\n\n" + Help(edition, programName);
        return answer;
    };
    bool help = false;
    bool version = false;
    std::vector<std::string> positional;
    // An unknown option is refused at once wherever it stands, even after -h.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            help = true;
        } else if (argument == "-v" || argument == "--version") {
            version = true;
        } else if (argument == ui::kExportOption) {
            if (i + 1 >= arguments.size()) {
                return refuse(Say(edition,
                                  "--export needs the name of the CSV file to write, e.g. "
                                  "--export tags.csv",
                                  "--export 后面要写上 CSV 文件名，例如 --export tags.csv"));
            }
            // The next argument is taken as the file whatever it looks like, so "--export --help"
            // exports to a file named "--help".
            answer.exportFile = arguments[++i];
        } else if (argument.rfind(std::string(ui::kExportOption) + "=", 0) == 0) {
            answer.exportFile = argument.substr(std::string(ui::kExportOption).size() + 1);
        } else if (argument.size() > 1 && argument[0] == '-') {
            return refuse(Say(edition, "Unknown option: ", "未知选项：") + argument);
        } else {
            positional.push_back(argument);
        }
    }
    // Help and version win over an export, and help wins over version.
    if (help || version) answer.exportFile.reset();
    if (help) {
        answer.out = Help(edition, programName);
    } else if (version) {
        answer.out = Say(edition, "VORN ", "VORN V2 ") + std::string(VORN_VERSION_TEXT) + "\n";
    } else if (answer.exportFile && positional.empty()) {
        if (answer.exportFile->empty()) {
            return refuse(Say(edition, "--export needs the name of the CSV file to write.",
                              "--export 后面要写上 CSV 文件名。"));
        }
    } else if (!positional.empty()) {
        std::string listed;
        for (const std::string& argument : positional)
            listed += (listed.empty() ? "" : " ") + argument;
        answer.exportFile.reset();
        return refuse(Say(edition, "Takes no arguments: ", "不接受参数：") + listed);
    } else {
        // Only an empty argument list opens the window.
        answer.openWindow = true;
    }
    return answer;
}

std::string ProgramFileName() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when the path was cut and 0 on failure. Either case
    // gives an empty name, and with it the edition's default below.
    std::wstring_view name(path, length < MAX_PATH ? length : 0);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
        name.remove_prefix(slash + 1);
    return name.empty() ? Say(ui::BuiltEdition(), "VORN.exe", "VORN V2.exe") : ToUtf8(name);
}

}  // namespace vorn::win32
