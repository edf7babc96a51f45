#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <sstream>

#include "command_line.h"
#include "console_output.h"
#include "export_command.h"
#include "frm_rw_win32.h"
#include "init_register_command.h"
#include "mf1_binding.h"
#include "options_menu.h"
#include "quit_when_idle.h"
#include "series_command.h"
#include "series_console.h"

namespace {

// The command line, answered on the console before any window is made: the series job, --help,
// --version, --export FILE, or a mistake. Nothing when the window is to open.
std::optional<int> AnswerCommandLine() {
    const std::vector<std::string> arguments = vorn::win32::CommandLineArguments();
    if (arguments.empty()) return std::nullopt;
    const vorn::ui::Edition edition = vorn::ui::BuiltEdition();
    if (vorn::ui::AsksForInitRegister(arguments)) {
        vorn::win32::Win32SeriesConsole console;
        return vorn::ui::RunInitRegisterCommand(arguments, edition, console);
    }
    if (vorn::ui::AsksForSeries(arguments)) {
        vorn::Mf1Binding library;
        vorn::win32::Win32SeriesConsole console;
        return vorn::ui::RunSeriesCommand(arguments, edition, library,
                                          vorn::win32::LoadRegisterChoice(),
                                          vorn::win32::StoredSite(), console);
    }
    const auto answer =
        vorn::win32::ParseCommandLine(arguments, edition, vorn::win32::ProgramFileName());
    if (answer.openWindow) return std::nullopt;
    if (answer.exportFile && answer.exitCode == 0) {  // for scripts
        std::ostringstream errors;
        const int code = vorn::ui::ExportForScript(*answer.exportFile, edition, errors,
                                                   vorn::win32::LoadRegisterChoice());
        vorn::win32::WriteTo(vorn::win32::Stream::Err, errors.str());
        return code;
    }
    vorn::win32::WriteTo(vorn::win32::Stream::Out, answer.out);
    vorn::win32::WriteTo(vorn::win32::Stream::Err, answer.err);
    return answer.exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    if (const auto code = AnswerCommandLine()) return *code;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    vorn::Mf1Binding library;  // bound at the first click, not before
    vorn::win32::FrmRW window(vorn::ui::BuiltEdition(), library);
    if (!window.Create(instance, show)) return 1;
    const bool quitWhenIdle = vorn::win32::QuitWhenIdleAsked();
    MSG message;
    for (;;) {
        vorn::win32::QuitIfIdle(quitWhenIdle, window.handle());
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        // The series job window, when open, takes Tab and the dialog keys for its controls.
        if (HWND series = window.SeriesHandle(); series && IsDialogMessageW(series, &message))
            continue;
        if (!IsDialogMessageW(window.handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
