// The reference for vorn's start-up: the same window written directly in Qt, as any Qt program
// would make it. The 21 controls of frmRW with their captions, fonts, places, initial states and
// tab order come from the window's table (data only); there is no reader, no register, no
// options and no operation behind them. Shown the same way and ended by the same hook as vorn.
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <map>
#include <string_view>

#include "frm_rw_layout.h"
#include "quit_when_idle.h"

namespace {

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The face the window shows, so that both load the same font files: the table's face where it
// is installed, else the same stand-ins the window takes.
QString Family() {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family :
         {FromView(vorn::ui::kFontFace), QString("Liberation Sans"), QString("DejaVu Sans")}) {
        if (installed.contains(family)) return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QWidget* Make(const vorn::ui::ControlRow& row, QWidget* parent) {
    using vorn::ui::ControlKind;
    const QString caption = FromView(row.Caption(vorn::ui::Edition::English));
    switch (row.kind) {
        case ControlKind::Frame:
            return new QGroupBox(parent);
        case ControlKind::OptionButton: {
            auto* button = new QRadioButton(caption, parent);
            button->setChecked(row.initiallyOn);
            return button;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(caption, parent);
            box->setChecked(row.initiallyOn);
            return box;
        }
        case ControlKind::Label:
            return new QLabel(caption, parent);
        case ControlKind::TextBox:
            return new QLineEdit(caption, parent);
        case ControlKind::CommandButton:
            return new QPushButton(caption, parent);
    }
    return new QWidget(parent);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorn::ui;
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(FromView(kWindowCaption));
    const int dpi = window.logicalDpiY();
    const auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    window.setFixedSize(px(kClientWidthTwips), px(kClientHeightTwips));
    const QString family = Family();
    std::map<std::string_view, QWidget*> made;
    for (const ControlRow& row : FrmRWControls()) {
        QWidget* widget = Make(row, row.container.empty() ? &window : made.at(row.container));
        const TwipsRect r = row.Rect(Edition::English);
        widget->setGeometry(px(r.left), px(r.top), px(r.width), px(r.height));
        QFont font(family);
        font.setPointSizeF(row.font.points);
        font.setBold(row.font.bold);
        widget->setFont(font);
        made.emplace(row.name, widget);
    }
    const auto order = TabOrder();
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(made.at(order[i]->name), made.at(order[i + 1]->name));
    }
    made.at(order.front()->name)->setFocus();
    vorn::qtui::QuitWhenIdle::InstallIfAsked(window);
    window.show();
    return app.exec();
}
