#include "frm_rw_qt.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <limits>

#include "csv_export.h"
#include "message_box.h"
#include "program.h"
#include "register_messages.h"
#include "register_path.h"

namespace vorn::qtui {
namespace {

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Where the two options are remembered for the user (shared by both editions).
QSettings Settings() { return QSettings("VORN", "VORN"); }

QWidget* CreateWidget(const ui::ControlRow& row, ui::Edition edition, QWidget* parent) {
    const QString caption = FromView(row.Caption(edition));
    switch (row.kind) {
        case ui::ControlKind::Frame:
            return new QGroupBox(parent);  // no title
        case ui::ControlKind::OptionButton: {
            auto* button = new QRadioButton(caption, parent);  // exclusive within its frame
            button->setChecked(row.initiallyOn);
            return button;
        }
        case ui::ControlKind::CheckBox: {
            auto* box = new QCheckBox(caption, parent);
            box->setChecked(row.initiallyOn);
            return box;
        }
        case ui::ControlKind::Label:
            return new QLabel(caption, parent);
        case ui::ControlKind::TextBox: {
            auto* edit = new QLineEdit(caption, parent);
            edit->setMaxLength(std::numeric_limits<int>::max());  // any length
            return edit;
        }
        case ui::ControlKind::CommandButton: {
            auto* button = new QPushButton(caption, parent);
            button->setAutoDefault(false);
            return button;
        }
    }
    return nullptr;
}

}  // namespace

QString FontFamilyFor(ui::Edition edition) {
    const QStringList installed = QFontDatabase::families();
    const QStringList candidates =
        edition == ui::Edition::Chinese
            ? QStringList{FromView(ui::kFontFace), "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                          "Droid Sans Fallback"}
            : QStringList{FromView(ui::kFontFace), "Liberation Sans", "DejaVu Sans"};
    for (const QString& family : candidates) {
        if (!installed.contains(family)) continue;
        if (edition == ui::Edition::English ||
            QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese)) {
            return family;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

FrmRW::FrmRW(ui::Edition edition, ReaderLibrary& library, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      edition_(edition),
      library_(library),
      register_(RegisterPath(), RegisterWriter{std::string(ui::ProductName(edition)),
                                               std::string(ui::ProgramVersion())}) {
    setObjectName("frmRW");
    setWindowTitle(FromView(ui::kWindowCaption));
    const int dpi = logicalDpiY();
    auto px = [dpi](int twips) { return ui::TwipsToPixels(twips, dpi); };
    setFixedSize(px(ui::kClientWidthTwips), px(ui::kClientHeightTwips));
    const QString family = FontFamilyFor(edition);

    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        QWidget* parentWidget = row.container.empty() ? this : Control(row.container);
        QWidget* widget = CreateWidget(row, edition, parentWidget);
        widget->setObjectName(FromView(row.name));
        const ui::TwipsRect r = row.Rect(edition);
        widget->setGeometry(px(r.left), px(r.top), px(r.width), px(r.height));
        QFont font(family);
        font.setPointSizeF(row.font.points);
        font.setBold(row.font.bold);
        widget->setFont(font);
        controls_.emplace(std::string(row.name), widget);
    }

    const auto order = ui::TabOrder();
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(Control(order[i]->name), Control(order[i + 1]->name));
    }
    Control(order.front()->name)->setFocus();

    connect(static_cast<QPushButton*>(Control("cmdIDRead")), &QPushButton::clicked, this,
            [this] { Run(&ReadCardNumber); });
    connect(static_cast<QPushButton*>(Control("cmdIDWrite")), &QPushButton::clicked, this, [this] {
        const WriteOptions options{options_.keepRegister ? &register_ : nullptr,
                                   options_.verifyEachWrite};
        Run([options](CardWindow& window, ReaderLibrary& library, CardNumberState& state) {
            WriteCardNumber(window, library, state, options);
        });
    });
    CreateOptions();
}

void FrmRW::CreateOptions() {
    QSettings settings = Settings();
    for (const ui::OptionItemRow& row : ui::OptionItems()) {
        auto* action = new QAction(FromView(row.Caption(edition_)), this);
        action->setObjectName(FromView(row.name));
        if (row.checkable) {
            const bool on = settings.value(FromView(row.setting), row.initiallyOn).toBool();
            options_.Set(row.item, on);
            action->setCheckable(true);
            action->setChecked(on);
            connect(action, &QAction::toggled, this, [this, &row](bool checked) {
                options_.Set(row.item, checked);
                Settings().setValue(FromView(row.setting), checked);
            });
        } else if (row.item == ui::OptionItem::ExportRegister) {
            connect(action, &QAction::triggered, this, [this] { ExportRegister(); });
        } else if (row.item == ui::OptionItem::About) {
            connect(action, &QAction::triggered, this, [this] { ShowAbout(); });
        }
        options_actions_[row.item] = action;
    }
}

QAction* FrmRW::Option(ui::OptionItem item) const { return options_actions_.at(item); }

void FrmRW::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName("vornOptionsMenu");
    for (const ui::OptionItemRow& row : ui::OptionItems()) {
        if (row.item == ui::OptionItem::ExportRegister) menu.addSeparator();
        menu.addAction(Option(row.item));
    }
    menu.exec(event->globalPos());
}

void FrmRW::ExportRegister() {
    const bool en = edition_ == ui::Edition::English;
    QFileDialog dialog(
        this,
        FromView(ui::FindOption(ui::OptionItem::ExportRegister).Caption(edition_)).remove("..."));
    dialog.setObjectName("vornExportDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(en ? "CSV files (*.csv)" : "CSV 文件 (*.csv)");
    dialog.setDefaultSuffix("csv");
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile("vorn-register.csv");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string file = dialog.selectedFiles().first().toStdString();
    try {
        const std::int64_t records = vorn::ExportRegister(register_, ui::PathFromUtf8(file));
        ShowInformation(this,
                        QString::fromStdString(ui::ExportDoneMessage(records, file, edition_)));
    } catch (const std::exception& error) {
        ShowError(this, QString::fromStdString(ui::ExportFailedMessage(error, edition_)));
    }
}

void FrmRW::ShowAbout() {
    ui::AboutFacts facts;
    facts.version = std::string(ui::ProgramVersion());
    facts.libraryPath = library_.Location();
    facts.registerPath = ui::Utf8Of(register_.path());
    facts.keepRegister = options_.keepRegister;
    try {
        facts.records = register_.Count();
    } catch (const RegisterError& error) {
        facts.registerProblem = ui::ProblemWords(error, edition_);
    }
    ShowInformation(this, QString::fromStdString(ui::AboutText(facts, edition_)));
}

QWidget* FrmRW::Control(std::string_view name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

std::string FrmRW::Text(TextBox box) const {
    return static_cast<QLineEdit*>(Control(ui::ControlName(box)))->text().toStdString();
}

void FrmRW::SetText(TextBox box, std::string_view text) {
    static_cast<QLineEdit*>(Control(ui::ControlName(box)))->setText(FromView(text));
}

bool FrmRW::Value(Toggle toggle) const {
    return static_cast<QAbstractButton*>(Control(ui::ControlName(toggle)))->isChecked();
}

bool FrmRW::ConfirmRewrite(const CardId& id, std::int64_t lastWriteUtcMs) {
    return AskYesNo(this,
                    QString::fromStdString(ui::RewriteQuestion(id, lastWriteUtcMs, edition_)));
}

void FrmRW::Run(ui::Operation operation) {
    if (auto message = ui::RunOperation(operation, *this, library_, state_, edition_)) {
        ShowError(this, QString::fromStdString(*message));
    }
}

}  // namespace vorn::qtui
