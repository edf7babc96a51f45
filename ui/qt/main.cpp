#include <QApplication>

#include "frm_rw_qt.h"
#include "mf1_binding.h"
#include "qt_translations.h"
#include "quit_when_idle.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto translator = vorn::qtui::InstallQtTranslations(vorn::ui::BuiltEdition());
    vorn::Mf1Binding library;  // bound at the first click, not before
    vorn::qtui::FrmRW window(vorn::ui::BuiltEdition(), library);
    vorn::qtui::QuitWhenIdle::InstallIfAsked(window);
    window.show();
    return app.exec();
}
