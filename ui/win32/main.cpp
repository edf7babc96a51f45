#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <sstream>

#include "console_output.h"
#include "export_command.h"
#include "frm_rw_win32.h"
#include "mf1_binding.h"
#include "quit_when_idle.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // Before any window: "VORN.exe --export FILE" is for scripts.
    std::ostringstream errors;
    if (auto code = vorn::ui::RunExportCommand(vorn::win32::CommandLineArguments(),
                                               vorn::ui::BuiltEdition(), errors)) {
        vorn::win32::WriteToConsole(errors.str());
        return *code;
    }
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
