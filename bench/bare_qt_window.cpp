// The reference for vorn's start-up: an empty Qt window of the same size, flags and title,
// shown the same way and ended by the same hook.
#include <QApplication>
#include <QWidget>

#include "frm_rw_layout.h"
#include "quit_when_idle.h"

int main(int argc, char** argv) {
    using namespace vorn::ui;
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(QString::fromUtf8(kWindowCaption.data(), kWindowCaption.size()));
    const int dpi = window.logicalDpiY();
    window.setFixedSize(TwipsToPixels(kClientWidthTwips, dpi),
                        TwipsToPixels(kClientHeightTwips, dpi));
    vorn::qtui::QuitWhenIdle::InstallIfAsked(window);
    window.show();
    return app.exec();
}
