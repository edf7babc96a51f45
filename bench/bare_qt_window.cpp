// The reference for vorn's start-up: an empty Qt window of the same size, flags and title,
// shown the same way and ended by the same hook. With --one-label it shows one line of text
// as well: what showing any text at all costs, which no window with captions can avoid.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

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
    if (argc > 1 && std::strcmp(argv[1], "--one-label") == 0) {
        auto* label =
            new QLabel(QString::fromUtf8(kWindowCaption.data(), kWindowCaption.size()), &window);
        label->move(8, 8);
    }
    vorn::qtui::QuitWhenIdle::InstallIfAsked(window);
    window.show();
    return app.exec();
}
