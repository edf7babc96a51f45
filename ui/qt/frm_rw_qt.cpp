/*
 * Builds and drives the main Qt window. Controls come from the layout table, converted from twips
 * to pixels at the screen's DPI. The read and write buttons go through the operation driver to the
 * reader thread, and Finish applies the result and shows any error. A context menu of options
 * keeps checkable settings in QSettings and opens the site, register, export, series job and About
 * dialogs. Register reading runs on its own connection and worker, a register change waits until
 * the reader thread is idle, and closing is deferred while an operation or job runs.
 */
#include "frm_rw_qt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleHints>
#include <QThread>
#include <QVBoxLayout>

#include "csv_export.h"
#include "message_box.h"
#include "option_setting.h"
#include "png_resource.h"
#include "program.h"
#include "register_location.h"
#include "register_messages.h"
#include "register_path.h"
#include "series_window.h"
#include "site_name.h"

namespace vorn::qtui {
namespace {

QString FromView(std::string_view text) {
    // The size is passed explicitly, so the view needs no terminating null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Where the two options are remembered for the user (shared by both editions).
QSettings Settings() { return QSettings("VORN", "VORN"); }

// The icon of the hicolor theme, from the program's resources: it needs nothing installed.
// Title bars and task switchers ask for 48 px at most.
QIcon ProgramIcon() {
    QIcon icon;
    // One pixmap per size, so each place the icon is drawn can take a fitting one.
    for (const int size : {16, 24, 32, 48}) {
        icon.addPixmap(ReadPng(QString(":/vorn/%1x%1/apps/vorn.png").arg(size)));
    }
    return icon;
}

// An empty control: its caption comes after its font, so that no text is ever laid out (and
// no face loaded) in a font the control does not show.
QWidget* CreateWidget(const ui::ControlRow& row, QWidget* parent) {
    // Option buttons and check boxes take their starting state from the row; a text box is capped
    // at kTextBoxMaxLength characters.
    switch (row.kind) {
        case ui::ControlKind::Frame:
            return new QGroupBox(parent);  // no title
        case ui::ControlKind::OptionButton: {
            auto* button = new QRadioButton(parent);  // exclusive within its frame
            button->setChecked(row.initiallyOn);
            return button;
        }
        case ui::ControlKind::CheckBox: {
            auto* box = new QCheckBox(parent);
            box->setChecked(row.initiallyOn);
            return box;
        }
        case ui::ControlKind::Label:
            return new QLabel(parent);
        case ui::ControlKind::TextBox: {
            auto* edit = new QLineEdit(parent);
            edit->setMaxLength(ui::kTextBoxMaxLength);
            return edit;
        }
        case ui::ControlKind::CommandButton: {
            auto* button = new QPushButton(parent);
            button->setAutoDefault(false);
            return button;
        }
    }
    // Reached only for a value outside the enum's listed kinds.
    return nullptr;
}

void SetCaption(QWidget* widget, const QString& caption) {
    // Radio buttons, check boxes and push buttons all take their caption through QAbstractButton;
    // a group box gets no text here.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(caption);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(caption);
    }
}

QFont FontOf(const QString& family, ui::FontStyle style) {
    QFont font(family);
    font.setPointSizeF(style.points);
    font.setBold(style.bold);
    return font;
}

// A text remembered for the user; empty when what is stored is not text.
std::string StoredText(const QSettings& settings, std::string_view key) {
    const QVariant value = settings.value(FromView(key));
    // A stored value of any other type reads as empty rather than being converted.
    return value.typeId() == QMetaType::QString ? value.toString().toStdString() : std::string();
}

ui::RegisterChoice StoredChoice(const QSettings& settings) {
    return ui::StoredRegisterChoice(StoredText(settings, ui::kRegisterServerSetting),
                                    StoredText(settings, ui::kDeskSetting));
}

// The site remembered for the user: no site when what is stored is not a site name's text.
std::string StoredSite(const QSettings& settings) {
    // Stored text must also pass CheckSiteName; a refused name gives no site, with no error shown.
    const QVariant value = settings.value(FromView(ui::FindOption(ui::OptionItem::Site).setting));
    if (value.typeId() != QMetaType::QString) return {};
    const ui::SiteNameCheck check = ui::CheckSiteName(value.toString().toStdString());
    return check.Accepted() ? check.name : std::string();
}

}  // namespace

QString FontFamilyFor(ui::Edition edition) {
    const QStringList installed = QFontDatabase::families();
    const QStringList candidates =
        edition == ui::Edition::Chinese
            ? QStringList{FromView(ui::kFontFace), "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                          "Droid Sans Fallback"}
            : QStringList{FromView(ui::kFontFace), "Liberation Sans", "DejaVu Sans"};
    // Candidates are tried in order, first the layout's own face. For the Chinese edition, an
    // installed family must also cover Simplified Chinese; with none found, the system's general
    // font is used.
    for (const QString& family : candidates) {
        if (!installed.contains(family)) continue;
        if (edition == ui::Edition::English ||
            QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese)) {
            return family;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// The frame shows only a title and a close button.
FrmRW::FrmRW(ui::Edition edition, ReaderLibrary& library, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      edition_(edition),
      library_(library),
      registerChoice_(StoredChoice(Settings())),
      register_(std::make_unique<ui::ReplaceableRegister>(OpenChosenRegister())),
      driver_(
          edition, library,
          [this] {
              // From the reader thread: queued to the window's thread, dropped if the window is
              // gone.
              QMetaObject::invokeMethod(
                  this, [this] { Finish(); }, Qt::QueuedConnection);
          },
          [this](const WriteIntent& intent, const EarlierWrite& earlier) {
              // From the reader thread, which waits for the answer. The window's thread never
              // waits for the reader thread while it is busy (closing is deferred), so this
              // cannot deadlock.
              bool answer = false;
              // BlockingQueuedConnection holds the reader thread until ConfirmRewrite has run on
              // the window's thread, so answer is read only after it was set.
              QMetaObject::invokeMethod(
                  this, [&] { answer = ConfirmRewrite(intent, earlier); },
                  Qt::BlockingQueuedConnection);
              return answer;
          }) {
    setObjectName("frmRW");
    setWindowTitle(FromView(ui::kWindowCaption));
    setWindowIcon(ProgramIcon());
    const int dpi = logicalDpiY();
    auto px = [dpi](int twips) { return ui::TwipsToPixels(twips, dpi); };
    // Fixed size, so the layout's absolute positions always fit the client area.
    setFixedSize(px(ui::kClientWidthTwips), px(ui::kClientHeightTwips));
    const QString family = FontFamilyFor(edition);
    {
        // A line edit lays out its text once in the application font before it takes its own.
        // While the controls are made the application font is theirs, so that no face the
        // window never shows gets loaded; message boxes keep the usual one.
        const QFont applicationFont = QApplication::font();
        // The first control row's font stands in as the application font while every control is
        // made.
        QApplication::setFont(FontOf(family, ui::FrmRWControls().front().font));
        CreateControls(edition, family);
        QApplication::setFont(applicationFont);
    }

    const auto order = ui::TabOrder();
    // Consecutive controls are linked pairwise, so n controls in the order make n - 1 links.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(Control(order[i]->name), Control(order[i + 1]->name));
    }
    Control(order.front()->name)->setFocus();

    // The cast relies on the layout making these names as command buttons.
    connect(static_cast<QPushButton*>(Control("cmdIDRead")), &QPushButton::clicked, this,
            [this] { Run(ui::OperationKind::Read); });
    connect(static_cast<QPushButton*>(Control("cmdIDWrite")), &QPushButton::clicked, this,
            [this] { Run(ui::OperationKind::Write); });
    // Made after the controls: CreateOptions ends by replacing the caption set above with the
    // site's title.
    CreateOptions();
}

void FrmRW::CreateOptions() {
    QSettings settings = Settings();
    for (const ui::OptionItemRow& row : ui::OptionItems()) {
        auto* action = new QAction(FromView(row.Caption(edition_)), this);
        action->setObjectName(FromView(row.name));
        if (row.checkable) {
            // The stored value goes through OptionSetting, with the row's default as fallback;
            // options_ and the action start from the same value.
            const bool on = OptionSetting(settings.value(FromView(row.setting)), row.initiallyOn);
            options_.Set(row.item, on);
            action->setCheckable(true);
            action->setChecked(on);
            connect(action, &QAction::toggled, this, [this, &row](bool checked) {
                options_.Set(row.item, checked);
                // Each toggle is stored at once, so the next start sees it.
                Settings().setValue(FromView(row.setting), checked);
            });
        } else if (row.item == ui::OptionItem::Site) {
            connect(action, &QAction::triggered, this, [this] { AskSite(); });
        } else if (row.item == ui::OptionItem::Register) {
            connect(action, &QAction::triggered, this, [this] { AskRegister(); });
        } else if (row.item == ui::OptionItem::ExportRegister) {
            connect(action, &QAction::triggered, this, [this] { ExportRegister(); });
        } else if (row.item == ui::OptionItem::SeriesJob) {
            connect(action, &QAction::triggered, this, [this] { OpenSeriesJob(); });
        } else if (row.item == ui::OptionItem::About) {
            connect(action, &QAction::triggered, this, [this] { ShowAbout(); });
        }
        // Every row, checkable or not, gets an action; Option uses at(), which throws for an item
        // without one.
        optionActions_[row.item] = action;
    }
    // May be empty, giving the title with no site.
    UseSite(StoredSite(settings));
}

QAction* FrmRW::Option(ui::OptionItem item) const { return optionActions_.at(item); }

void FrmRW::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName("vornOptionsMenu");
    for (const ui::OptionItemRow& row : ui::OptionItems()) {
        // A separator goes before the export item. The same actions are reused by every menu, so
        // checked states carry over.
        if (row.item == ui::OptionItem::ExportRegister) menu.addSeparator();
        menu.addAction(Option(row.item));
    }
    menu.exec(event->globalPos());
}

bool FrmRW::ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) {
    return AskYesNo(this, QString::fromStdString(ui::RewriteQuestion(intent, earlier, edition_)));
}

void FrmRW::ExportRegister() {
    // An export asked for while register work runs is ignored before the dialog opens.
    if (registerWork_.Busy()) return;
    const bool en = edition_ == ui::Edition::English;
    QString caption = FromView(ui::FindOption(ui::OptionItem::ExportRegister).Caption(edition_));
    // The dialog title is the menu caption with its "..." removed.
    QFileDialog dialog(this, caption.remove("..."));
    dialog.setObjectName("vornExportDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(en ? "CSV files (*.csv)" : "CSV 文件 (*.csv)");
    // A name typed without an extension gets .csv.
    dialog.setDefaultSuffix("csv");
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile("vorn-register.csv");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // toStdString gives UTF-8, which PathFromUtf8 turns into a path.
    const std::string file = dialog.selectedFiles().first().toStdString();
    const ui::Edition edition = edition_;
    // The work runs on the register worker and returns what to show; the returned function runs
    // later on the window's thread.
    RunRegisterWork([this, file, edition](Register& source) -> std::function<void()> {
        try {
            const std::int64_t records = vorn::ExportRegister(source, ui::PathFromUtf8(file));
            const QString done = QString::fromStdString(
                ui::ExportDoneMessage(records, file, source.Where(), edition));
            return [this, done] { ShowInformation(this, done); };
        } catch (const std::exception& error) {
            const QString failed = QString::fromStdString(ui::ExportFailedMessage(error, edition));
            return [this, failed] { ShowError(this, failed); };
        }
    });
}

void FrmRW::ShowAbout() {
    // Facts that need no count are gathered here on the window's thread. Only the record count
    // runs on the worker, and a failure there is written into the text instead of dropping the
    // About box.
    ui::AboutFacts facts = ui::GatherAboutFacts(library_, *register_, options_.keepRegister);
    facts.site = options_.site;
    const ui::Edition edition = edition_;
    RunRegisterWork([this, facts, edition](Register& counted) mutable -> std::function<void()> {
        try {
            ui::CountRecords(facts, counted, edition);
        } catch (const std::exception& error) {
            facts.registerProblem = error.what();
        }
        const QString text = QString::fromStdString(ui::AboutText(facts, edition));
        return [this, text] { ShowInformation(this, text); };
    });
}

// A connection of its own: the writes' connection belongs to the reader thread. Until the
// result is shown the window stays usable, with the wait cursor.
void FrmRW::RunRegisterWork(std::function<std::function<void()>(Register& connection)> work) {
    // One register job at a time: a request while one runs does nothing, with no message.
    if (registerWork_.Busy()) return;
    // A separate connection, shared with the worker so that it lives until the job ends.
    std::shared_ptr<Register> connection = register_->OpenAnother();
    // Restored in the queued callback, or in the destructor if the window ends first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    registerWork_.Start([this, connection, work = std::move(work)] {
        std::function<void()> show = work(*connection);
        // Queued: the window's end waits for this thread first, so `this` is still there.
        QMetaObject::invokeMethod(
            this,
            [this, show = std::move(show)] {
                // Marked done and the cursor restored before the result's box opens, so neither
                // waits for the user to close it.
                registerWork_.Done();
                QApplication::restoreOverrideCursor();
                if (isVisible()) show();  // a closed window says nothing more
            },
            Qt::QueuedConnection);
    });
}

void FrmRW::AskSite() {
    QInputDialog dialog(this);
    dialog.setObjectName("vornSiteDialog");
    dialog.setWindowTitle(QString::fromStdString(ui::SiteDialogTitle(edition_)));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(QString::fromStdString(ui::SitePrompt(edition_)));
    // The dialog opens with the current site, which may be empty.
    dialog.setTextValue(QString::fromStdString(options_.site));
    // As in the window's fields: a stray paste of a megabyte is cut, then refused as too long.
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(ui::kTextBoxMaxLength);
    if (auto* label = dialog.findChild<QLabel*>()) label->setWordWrap(true);
    if (dialog.exec() != QDialog::Accepted) return;
    const ui::SiteNameCheck check = ui::CheckSiteName(dialog.textValue().toStdString());
    // A refused name leaves the current site in place; the refusal text is built with it.
    if (!check.Accepted()) {
        ShowError(this,
                  QString::fromStdString(ui::SiteNameRefusal(check, options_.site, edition_)));
        return;
    }
    UseSite(check.name);
    // Stores options_.site, that is the name as CheckSiteName returned it rather than as typed.
    Settings().setValue(FromView(ui::FindOption(ui::OptionItem::Site).setting),
                        QString::fromStdString(options_.site));
}

void FrmRW::UseSite(std::string site) {
    options_.site = std::move(site);
    setWindowTitle(QString::fromStdString(ui::WindowTitle(options_.site)));
}

std::unique_ptr<Register> FrmRW::OpenChosenRegister() {
    RegisterHooks hooks = ui::RegisterSettings();
    // Routed through AskPasswordFor, because the register may ask from a thread other than the
    // window's.
    hooks.askPassword = [this](const std::string& where) { return AskPasswordFor(where); };
    return OpenRegister(ui::ChosenLocation(registerChoice_),
                        ui::ChosenWriter(registerChoice_, edition_), std::move(hooks));
}

void FrmRW::AskRegister() {
    const ui::RegisterDialogTexts texts = ui::RegisterDialogTextsFor(edition_);
    const std::optional<std::string> variable = ui::RegisterVariableNote(edition_);
    QDialog dialog(this);
    dialog.setObjectName("vornRegisterDialog");
    dialog.setWindowTitle(QString::fromStdString(texts.title));
    auto* layout = new QVBoxLayout(&dialog);
    auto addLabel = [&](const std::string& text, const char* name, int indent) {
        auto* label = new QLabel(QString::fromStdString(text), &dialog);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setIndent(indent);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        return label;
    };
    if (variable) addLabel(*variable, "lblRegisterVariable", 0);
    auto* onFile = new QRadioButton(QString::fromStdString(texts.fileOption), &dialog);
    onFile->setObjectName("optRegisterFile");
    layout->addWidget(onFile);
    // Indented by the radio indicator's width plus 6 px, so the path lines up under the option's
    // text.
    const int indent = onFile->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 6;
    const std::string file = ui::DefaultRegisterFile();
    // "-" stands for no default file.
    addLabel(file.empty() ? "-" : file, "lblRegisterFile", indent);
    auto* onServer = new QRadioButton(QString::fromStdString(texts.serverOption), &dialog);
    onServer->setObjectName("optRegisterServer");
    layout->addWidget(onServer);
    auto* server = new QLineEdit(QString::fromStdString(registerChoice_.server), &dialog);
    server->setObjectName("txtRegisterServer");
    server->setPlaceholderText(QString::fromStdString(texts.serverPlaceholder));
    server->setAccessibleName(QString::fromStdString(texts.serverOption));
    server->setMaxLength(ui::kTextBoxMaxLength * 8);  // a long string of TLS settings fits
    // Made at least as wide as 48 'x' characters in the field's font.
    server->setMinimumWidth(server->fontMetrics().horizontalAdvance(QString(48, 'x')));
    layout->addWidget(server);
    QLabel* hint = addLabel(texts.serverHint, "lblRegisterServerHint", 0);
    QFont small = hint->font();
    // The hint is shown at 90% of the dialog's font size.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    auto* deskLabel = addLabel(texts.deskLabel, "lblDeskName", 0);
    auto* desk = new QLineEdit(QString::fromStdString(registerChoice_.desk), &dialog);
    desk->setObjectName("txtDeskName");
    // The placeholder shows the computer's name, which an empty desk name stands for.
    desk->setPlaceholderText(QString::fromStdString(ComputerName()));
    desk->setMaxLength(ui::kTextBoxMaxLength);
    deskLabel->setBuddy(desk);
    layout->addWidget(desk);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    (registerChoice_.server.empty() ? onFile : onServer)->setChecked(true);
    // The server field is editable only while its option is checked, both now and on every toggle.
    server->setEnabled(onServer->isChecked());
    connect(onServer, &QRadioButton::toggled, server, &QLineEdit::setEnabled);
    // The variable decides: its place is shown, not offered. The desk's name is still ours.
    if (variable) {
        for (QWidget* widget : {static_cast<QWidget*>(onFile), static_cast<QWidget*>(onServer),
                                static_cast<QWidget*>(server)}) {
            widget->setEnabled(false);
        }
    }
    QWidget* first = desk;
    // Without the variable, focus goes to the server field when a server is chosen, else to the
    // file option; with it, to the desk field.
    if (!variable) first = onServer->isChecked() ? static_cast<QWidget*>(server) : onFile;
    first->setFocus();
    if (dialog.exec() != QDialog::Accepted) return;
    // The check receives the dialog's values together with the current choice; a refusal leaves
    // both the choice and the settings unchanged.
    ui::RegisterChoiceCheck check = ui::CheckRegisterChoice(
        onServer->isChecked(), server->text().toStdString(), desk->text().toStdString(),
        variable.has_value(), registerChoice_, edition_);
    if (!check.Accepted()) {
        ShowError(this, QString::fromStdString(*check.refusal));
        return;
    }
    UseRegister(std::move(check.choice));
}

void FrmRW::UseRegister(ui::RegisterChoice choice) {
    QSettings settings = Settings();
    // Both values are stored before the choice changes, so the next start opens the same register.
    settings.setValue(FromView(ui::kRegisterServerSetting), QString::fromStdString(choice.server));
    settings.setValue(FromView(ui::kDeskSetting), QString::fromStdString(choice.desk));
    registerChoice_ = std::move(choice);
    // The flag keeps a change made while the reader works until Finish or the job's end calls
    // ReopenRegisterWhenIdle again.
    reopenRegister_ = true;
    ReopenRegisterWhenIdle();
}

// The reader thread may be inside the register during an operation or a job: the register is
// replaced only once it is done.
void FrmRW::ReopenRegisterWhenIdle() {
    if (!reopenRegister_ || driver_.Busy()) return;
    reopenRegister_ = false;
    // Replace keeps the same ReplaceableRegister object, so references already handed out, like
    // the series window's, stay valid.
    register_->Replace(OpenChosenRegister());
}

std::optional<std::string> FrmRW::AskPasswordFor(const std::string& where) {
    // On the window's thread it asks directly; a queued call would never run while this thread
    // waits for it.
    if (QThread::currentThread() == thread()) return AskPassword(where);
    // The asking thread waits; the window's end stops the wait instead of waiting for it.
    struct Answer {
        std::optional<std::string> password;
        bool given = false;
    };
    auto answer = std::make_shared<Answer>();
    std::unique_lock lock(asksMutex_);
    // Once closing has begun, no question is queued and there is no password.
    if (closing_) return std::nullopt;
    QMetaObject::invokeMethod(
        this,
        [this, answer, where] {
            std::optional<std::string> typed = AskPassword(where);
            const std::lock_guard given(asksMutex_);
            answer->password = std::move(typed);
            answer->given = true;
            asksDone_.notify_all();
        },
        Qt::QueuedConnection);
    // Wakes on an answer or on the destructor setting closing_; in the latter case password is
    // still empty.
    asksDone_.wait(lock, [&] { return answer->given || closing_; });
    return answer->password;
}

std::optional<std::string> FrmRW::AskPassword(const std::string& where) {
    QInputDialog dialog(this);
    dialog.setObjectName("vornPasswordDialog");
    dialog.setWindowTitle(QString::fromStdString(ui::PasswordDialogTitle(edition_)));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setLabelText(QString::fromStdString(
        ui::PasswordPrompt(ui::RegisterWhereText(where, edition_), edition_)));
    if (auto* label = dialog.findChild<QLabel*>()) label->setWordWrap(true);
    // Cancel gives no password, while an accepted empty field gives an empty string.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

// The job window is made when it is first asked for: the start stays lean.
void FrmRW::OpenSeriesJob() {
    // Made once and kept, so later requests reopen the same job window.
    if (!seriesWindow_) {
        seriesWindow_ = std::make_unique<SeriesWindow>(
            edition_, driver_, *register_,
            [this](bool running) {
                // No wait cursor for a job; only the main window's controls are disabled.
                ShowBusy(running, false);
                // At the job's end, a register change or a close held back during it is carried
                // out.
                if (!running) ReopenRegisterWhenIdle();
                if (!running && closeWhenDone_) close();
            },
            this);
    }
    // The job starts from what the window shows, in the view in use.
    ui::SeriesTexts texts;
    texts.view = Value(Toggle::optIDWG34) ? View::WG34 : View::WG26;
    texts.version = Text(TextBox::txtIDB4);
    texts.facility = Text(TextBox::txtIDB2);
    // The first number comes from the field of the view in use: txtIDB1B0 for WG26, txtIDB3B0 for
    // WG34.
    texts.first = Text(texts.view == View::WG26 ? TextBox::txtIDB1B0 : TextBox::txtIDB3B0);
    texts.tagType = Value(Toggle::optIDEM4305) ? TagType::EM4305 : TagType::T5577;
    texts.locked = Value(Toggle::chkIDLOCK);
    texts.verify = true;  // a job checks every tag unless told not to
    texts.site = options_.site;
    seriesWindow_->Open(texts);
}

FrmRW::~FrmRW() {
    {
        const std::lock_guard lock(asksMutex_);
        // Set under asksMutex_, so a waiting AskPasswordFor sees it when woken.
        closing_ = true;
    }
    asksDone_.notify_all();
    if (registerWork_.Busy()) QApplication::restoreOverrideCursor();
    // Blocks until the register worker has finished.
    registerWork_.Wait();
    // Only an operation sets the wait cursor, through ShowBusy; a running series job does not, so
    // the cursor is restored only in the first case.
    if (driver_.Busy() && !(seriesWindow_ && seriesWindow_->Running())) {
        QApplication::restoreOverrideCursor();
    }
}

void FrmRW::CreateControls(ui::Edition edition, const QString& family) {
    const int dpi = logicalDpiY();
    auto px = [dpi](int twips) { return ui::TwipsToPixels(twips, dpi); };
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        // A container must come earlier in the table than its children for Control to find it.
        QWidget* parentWidget = row.container.empty() ? this : Control(row.container);
        QWidget* widget = CreateWidget(row, parentWidget);
        widget->setObjectName(FromView(row.name));
        // A text box has no caption to be named by.
        if (row.kind == ui::ControlKind::TextBox) {
            widget->setAccessibleName(FromView(row.AccessibleName(edition)));
        }
        // Position and size depend on the edition.
        const ui::TwipsRect r = row.Rect(edition);
        widget->setGeometry(px(r.left), px(r.top), px(r.width), px(r.height));
        // Set before the caption, as CreateWidget's comment requires.
        widget->setFont(FontOf(family, row.font));
        SetCaption(widget, FromView(row.Caption(edition)));
        // emplace keeps the first widget under a name, so a repeated name leaves Control finding
        // the earlier one.
        controls_.emplace(std::string(row.name), widget);
    }
}

QWidget* FrmRW::Control(std::string_view name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

std::string FrmRW::Text(TextBox box) const {
    // The box's control name must belong to a QLineEdit for this cast to hold.
    return static_cast<QLineEdit*>(Control(ui::ControlName(box)))->text().toStdString();
}

void FrmRW::SetText(TextBox box, std::string_view text) {
    static_cast<QLineEdit*>(Control(ui::ControlName(box)))->setText(FromView(text));
}

bool FrmRW::Value(Toggle toggle) const {
    return static_cast<QAbstractButton*>(Control(ui::ControlName(toggle)))->isChecked();
}

void FrmRW::Run(ui::OperationKind kind) {
    // The system's double-click interval, for example 400 ms, is how long after an accepted click
    // another is dropped.
    const std::chrono::milliseconds doubleClick(
        QGuiApplication::styleHints()->mouseDoubleClickInterval());
    if (!driver_.Start(kind, *this, ui::OperationDriver::Clock::now(), doubleClick,
                       options_.ForWrite(*register_))) {
        // A dropped click leaves the controls as they were.
        return;
    }
    ShowBusy(true);
}

void FrmRW::Finish() {
    // The snapshot's texts are applied before the controls are enabled again.
    const auto message = driver_.Complete(*this);
    ShowBusy(false);
    ReopenRegisterWhenIdle();
    // The error box opens only after the controls are enabled again.
    if (message) ShowError(this, QString::fromStdString(*message));
    // A close asked for during the operation happens now that the driver is idle.
    if (closeWhenDone_) close();
}

// Every control that takes input is disabled while the reader works, so that nothing typed or
// clicked meanwhile is queued into another operation.
void FrmRW::ShowBusy(bool busy, bool waitCursor) {
    if (busy) {
        // Remembered because disabling the focused control takes its focus away.
        focusBeforeBusy_ = QApplication::focusWidget();
        if (waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        // Only rows that take focus are switched; labels and frames stay as they are.
        if (row.TakesFocus()) Control(row.name)->setEnabled(!busy);
    }
    if (!busy) {
        if (waitCursor) QApplication::restoreOverrideCursor();
        // Focus returns only to a widget inside this window.
        if (focusBeforeBusy_ && isAncestorOf(focusBeforeBusy_)) focusBeforeBusy_->setFocus();
    }
}

// Closing waits for the reader call that runs: the tag and the number must end in a known state.
// A series job stops between two reader calls, kept to be continued.
void FrmRW::closeEvent(QCloseEvent* event) {
    // With a job running, the close waits for it to stop; the job's end callback then closes the
    // window.
    if (seriesWindow_ && seriesWindow_->Running()) {
        closeWhenDone_ = true;
        seriesWindow_->CloseWhenStopped();
        event->ignore();
        return;
    }
    // With an operation running, Finish closes the window once it is done.
    if (driver_.Busy()) {
        closeWhenDone_ = true;
        event->ignore();
        return;
    }
    // The job window closes with the main one.
    if (seriesWindow_) seriesWindow_->close();
    QWidget::closeEvent(event);
}

}  // namespace vorn::qtui
