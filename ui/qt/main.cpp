#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <sstream>

#include "command_line.h"
#include "export_command.h"
#include "frm_rw_qt.h"
#include "fusion_frame_style.h"
#include "init_register_command.h"
#include "mf1_binding.h"
#include "posix_console.h"
#include "qt_translations.h"
#include "quit_when_idle.h"
#include "register_choice.h"
#include "series_command.h"
#include "site_name.h"

namespace {

// The register chosen in the window's "Register...", as the window reads it.
vorn::ui::RegisterChoice SavedRegister() {
    const QSettings settings("VORN", "VORN");
    const auto text = [&](std::string_view key) {
        const QVariant value =
            settings.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        return value.typeId() == QMetaType::QString ? value.toString().toStdString()
                                                    : std::string();
    };
    return vorn::ui::StoredRegisterChoice(text(vorn::ui::kRegisterServerSetting),
                                          text(vorn::ui::kDeskSetting));
}

// --help, --version, --export or a mistake: answered without a display, and without starting
// the window system at all.
int AnswerCommandLine(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "Usage:" and "Options:" come from Qt's own translations.
    const auto translator = vorn::qtui::InstallQtTranslations(vorn::ui::BuiltEdition());
    const auto outcome = vorn::qtui::ParseCommandLine(app.arguments(), vorn::ui::BuiltEdition());
    if (outcome.openWindow) return -1;
    if (!outcome.exportFile.isEmpty() && outcome.exitCode == 0) {  // for scripts: no window
        std::ostringstream errors;
        const int exitCode = vorn::ui::ExportForScript(
            outcome.exportFile.toStdString(), vorn::ui::BuiltEdition(), errors, SavedRegister());
        std::fputs(errors.str().c_str(), stderr);
        return exitCode;
    }
    std::fputs(outcome.out.toUtf8().constData(), stdout);
    std::fputs(outcome.err.toUtf8().constData(), stderr);
    return outcome.exitCode;
}

// "--series FIRST --count N ...": the series job on the terminal, without a window.
int RunSeries(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!vorn::ui::AsksForSeries(arguments)) return -1;
    // The window's site, unless it cannot be one.
    const vorn::ui::SiteNameCheck stored =
        vorn::ui::CheckSiteName(QSettings("VORN", "VORN").value("Site").toString().toStdString());
    const std::string site = stored.Accepted() ? stored.name : std::string();
    vorn::Mf1Binding library;
    vorn::ui::PosixConsole console;
    return vorn::ui::RunSeriesCommand(arguments, vorn::ui::BuiltEdition(), library, SavedRegister(),
                                      site, console);
}

// "--init-register URI": the register made on a server, for the database administrator.
int RunInitRegister(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!vorn::ui::AsksForInitRegister(arguments)) return -1;
    vorn::ui::PosixConsole console;
    return vorn::ui::RunInitRegisterCommand(arguments, vorn::ui::BuiltEdition(), console);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (const int exitCode = RunInitRegister(argc, argv); exitCode >= 0) return exitCode;
        if (const int exitCode = RunSeries(argc, argv); exitCode >= 0) return exitCode;
        if (const int exitCode = AnswerCommandLine(argc, argv); exitCode >= 0) return exitCode;
    }
    // Ties the window to its menu entry (vorn.desktop, vorn-v2.desktop) on Wayland desktops.
    QGuiApplication::setDesktopFileName(
        vorn::ui::BuiltEdition() == vorn::ui::Edition::Chinese ? "vorn-v2" : "vorn");
    QApplication app(argc, argv);
    vorn::qtui::InstallFusionFrameStyle();
    const auto translator = vorn::qtui::InstallQtTranslations(vorn::ui::BuiltEdition());
    vorn::Mf1Binding library;  // bound at the first click, not before
    vorn::qtui::FrmRW window(vorn::ui::BuiltEdition(), library);
    vorn::qtui::QuitWhenIdle::InstallIfAsked(window);
    window.show();
    return app.exec();
}
