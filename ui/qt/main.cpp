#include <QApplication>

#include "frm_rw_qt.h"
#include "mf1_binding.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
#if defined(VORN_CHINESE_EDITION)
    const auto edition = vorn::ui::Edition::Chinese;
#else
    const auto edition = vorn::ui::Edition::English;
#endif
    vorn::Mf1Binding library;  // bound at the first click, not before
    vorn::qtui::FrmRW window(edition, library);
    window.show();
    return app.exec();
}
