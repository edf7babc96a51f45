/*
 * Turns an export request on the command line into an exit code. RunExportCommand finds the option
 * and its file name among the arguments, and a missing name gives code 2. ExportForScript opens
 * the saved register choice and writes it as CSV; any exception becomes a message on errors and
 * code 1.
 */
#include "export_command.h"

#include <algorithm>
#include <filesystem>

#include "csv_export.h"
#include "program.h"
#include "register_location.h"
#include "register_messages.h"

namespace vorn::ui {

std::optional<int> RunExportCommand(const std::vector<std::string>& arguments, Edition edition,
                                    std::ostream& errors, const RegisterChoice& saved) {
    const auto option = std::find_if(arguments.begin(), arguments.end(), [](const std::string& a) {
        // The bare option takes its file from the next argument; the joined form carries it after
        // '='. rfind at position 0 only tests the prefix, so "--export=tags.csv" matches and
        // "--exported" does not.
        return a == kExportOption || a.rfind(std::string(kExportOption) + "=", 0) == 0;
    });
    if (option == arguments.end()) return std::nullopt;
    std::string file;
    if (*option == kExportOption) {
        if (option + 1 != arguments.end()) file = *(option + 1);
    } else {
        // Skips the option and the '=': from "--export=tags.csv" this leaves "tags.csv".
        // "--export=" leaves an empty name, which the check below rejects.
        file = option->substr(std::string(kExportOption).size() + 1);
    }
    const bool en = edition == Edition::English;
    if (file.empty()) {
        errors << (en ? "--export needs the name of the CSV file to write, e.g. --export tags.csv"
                      : "--export 后面要写上 CSV 文件名，例如 --export tags.csv")
               << "\n";
        return 2;
    }
    return ExportForScript(file, edition, errors, saved);
}

int ExportForScript(const std::string& file, Edition edition, std::ostream& errors,
                    const RegisterChoice& saved) {
    try {
        const auto source = OpenRegister(ChosenLocation(saved), ChosenWriter(saved, edition));
        ExportRegister(*source, PathFromUtf8(file));
        return 0;
    } catch (const std::exception& error) {
        errors << ExportFailedMessage(error, edition) << "\n";
        return 1;
    }
}

}  // namespace vorn::ui
