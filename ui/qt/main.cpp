#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "export_command.h"
#include "frm_rw_qt.h"
#include "mf1_binding.h"
#include "qt_translations.h"

int main(int argc, char** argv) {
    // Before any window: an export for a script needs no display.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto code = vorn::ui::RunExportCommand(arguments, vorn::ui::BuiltEdition(), std::cerr)) {
        return *code;
    }
    QApplication app(argc, argv);
    const auto translator = vorn::qtui::InstallQtTranslations(vorn::ui::BuiltEdition());
    vorn::Mf1Binding library;  // bound at the first click, not before
    vorn::qtui::FrmRW window(vorn::ui::BuiltEdition(), library);
    window.show();
    return app.exec();
}
