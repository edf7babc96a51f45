#include <QApplication>

#include "frm_rw_qt.h"
#include "mf1_binding.h"
#include "quit_when_idle.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vorn::Mf1Binding library;  // bound at the first click, not before
    vorn::qtui::FrmRW window(vorn::ui::BuiltEdition(), library);
    vorn::qtui::QuitWhenIdle::InstallIfAsked(window);
    window.show();
    return app.exec();
}
