// Drives the real Qt window with the real binding and the stand-in reader library.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>
#include <thread>

#include "frm_rw_qt.h"
#include "message_box.h"
#include "mf1_binding.h"
#include "password_server.h"
#include "postgres/postgres_register.h"
#include "qt_translations.h"
#include "register_choice.h"
#include "register_path.h"
#include "series_window.h"
#include "series_words.h"
#include "silent_listener.h"
#include "test_server.h"

using vorn::Mf1Binding;
using vorn::qtui::FrmRW;
using vorn::ui::Edition;
using vorn::ui::OptionItem;

Q_DECLARE_METATYPE(Edition)

namespace {

void AddEditionRows(const std::function<void(Edition, const char*)>& add) {
    add(Edition::English, "english");
    add(Edition::Chinese, "chinese");
}

}  // namespace

class FrmRWQtTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QTranslator> translator_;
    std::unique_ptr<Mf1Binding> library_;
    std::unique_ptr<FrmRW> window_;
    QStringList messages_;
    QStringList questions_;
    bool answerYes_ = true;

    QString RegisterPath() const { return folder_->filePath("data/register.sqlite3"); }
    QString StatePath() const { return folder_->filePath("tag.txt"); }
    QString JournalPath() const { return folder_->filePath("journal.txt"); }

    void PutTag(const QString& line) {
        QFile file(StatePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((line + "\n").toUtf8());
    }
    QString Tag() {
        QFile file(StatePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed() : "";
    }
    QStringList Journal() {
        QFile file(JournalPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The six record bytes of each MF_Write in the journal, as "00 0A 12 34 56 78".
    QStringList WrittenRecords() {
        QStringList records;
        for (const QString& line : Journal()) {
            if (!line.startsWith("MF_Write ")) continue;
            const QStringList words = line.split(' ');
            records << words.mid(words.indexOf("snr") + 1, 6).join(' ');
        }
        return records;
    }
    int Count(const QString& function) {
        int count = 0;
        for (const QString& line : Journal()) count += line.startsWith(function + " ");
        return count;
    }

    FrmRW& Open(Edition edition, const QString& libraryPath = VORN_STANDIN) {
        window_.reset();
        translator_ = vorn::qtui::InstallQtTranslations(edition);  // as the program does
        library_ = std::make_unique<Mf1Binding>(libraryPath.toStdString());
        window_ = std::make_unique<FrmRW>(edition, *library_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // Without a window manager an X window is never activated: being on screen will do.
        const bool activates = QGuiApplication::platformName() == "offscreen";
        if (!(activates ? QTest::qWaitForWindowActive(window_.get())
                        : QTest::qWaitForWindowExposed(window_.get()))) {
            qWarning("window not shown");
        }
        return *window_;
    }
    template <typename T = QWidget>
    T* Find(const char* name) {
        return window_->findChild<T*>(name);
    }
    void Type(const char* field, const QString& text) { Type(Find<QLineEdit>(field), text); }
    void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        bool latin1 = true;
        for (QChar c : text) latin1 &= c.unicode() < 0x80;
        if (latin1) {
            QTest::keyClicks(edit, text);
        } else {
            QInputMethodEvent commit;  // what an input method hands over
            commit.setCommitString(text);
            QApplication::sendEvent(edit, &commit);
        }
    }
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    // Clicks a command button and waits until the reader thread's work is shown.
    void Operate(const char* name) {
        Click(name);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Busy(), 20000);
    }
    QStringList EnabledControls() {
        QStringList enabled;
        for (const auto& row : vorn::ui::FrmRWControls()) {
            QWidget* widget = Find(std::string(row.name).c_str());
            if (row.TakesFocus() && widget->isEnabled()) enabled << widget->objectName();
        }
        return enabled;
    }
    QString TextOf(const char* field) { return Find<QLineEdit>(field)->text(); }
    QStringList Fields() {
        return {TextOf("txtIDB4"), TextOf("txtIDB3B0"), TextOf("txtIDB2"), TextOf("txtIDB1B0")};
    }

    QStringList Functions() {
        QStringList names;
        for (const QString& line : Journal()) names << line.section(' ', 0, 0);
        return names;
    }
    QAction* Option(OptionItem item) { return window_->Option(item); }
    // Chooses "Export the register..." and names the file in its save dialog.
    void ExportTo(const QString& file) {
        QTimer::singleShot(0, [file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        });
        Option(OptionItem::ExportRegister)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->RegisterWorkBusy(), 20000);
    }
    // Chooses "About" and waits for its box: the records are counted on a thread of its own.
    void About() {
        Option(OptionItem::About)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->RegisterWorkBusy(), 20000);
    }
    // What the site dialog showed: its title, prompt and the name it held when it opened.
    struct SiteDialogSeen {
        QString title, prompt, held;
    };
    // Chooses "Site...", types `typed` in its dialog and clicks OK (or Cancel).
    SiteDialogSeen ChooseSite(const QString& typed, bool ok = true) {
        SiteDialogSeen seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "vornSiteDialog") return;
            seen = {dialog->windowTitle(), dialog->labelText(), dialog->textValue()};
            dialog->setTextValue(typed);
            ok ? dialog->accept() : dialog->reject();
        });
        Option(OptionItem::Site)->trigger();
        return seen;
    }
    // What the register dialog showed when it opened.
    struct RegisterDialogSeen {
        QString title, variable, file, server, desk, serverExample, deskExample, deskLabel;
        bool onServer = false;
        bool placeOffered = false;  // its file and server options can be chosen
    };
    // Chooses "Register...", answers with the file or `server`, and `desk`; OK or Cancel.
    RegisterDialogSeen ChooseRegister(bool onServer, const QString& server, const QString& desk,
                                      bool ok = true) {
        RegisterDialogSeen seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != "vornRegisterDialog") return;
            auto* serverBox = dialog->findChild<QLineEdit*>("txtRegisterServer");
            auto* deskBox = dialog->findChild<QLineEdit*>("txtDeskName");
            auto* serverOption = dialog->findChild<QRadioButton*>("optRegisterServer");
            auto* variable = dialog->findChild<QLabel*>("lblRegisterVariable");
            seen = {dialog->windowTitle(),
                    variable ? variable->text() : QString(),
                    dialog->findChild<QLabel*>("lblRegisterFile")->text(),
                    serverBox->text(),
                    deskBox->text(),
                    serverBox->placeholderText(),
                    deskBox->placeholderText(),
                    dialog->findChild<QLabel*>("lblDeskName")->text(),
                    serverOption->isChecked(),
                    serverOption->isEnabled()};
            if (serverOption->isEnabled()) {
                dialog->findChild<QRadioButton*>(onServer ? "optRegisterServer" : "optRegisterFile")
                    ->setChecked(true);
                seen.placeOffered = serverBox->isEnabled() == onServer;
                serverBox->setText(server);
            }
            deskBox->setText(desk);
            ok ? static_cast<QDialog*>(dialog)->accept() : static_cast<QDialog*>(dialog)->reject();
        });
        Option(OptionItem::Register)->trigger();
        return seen;
    }
    // The register and desk as saved for the user.
    QVariant Saved(std::string_view key) {
        return QSettings("VORN", "VORN").value(QString::fromUtf8(key.data(), key.size()));
    }
    // Every byte the settings hold.
    QByteArray SettingsFiles() {
        QByteArray all;
        QDirIterator files(folder_->filePath("settings"), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }
    // What the password box showed.
    struct PasswordBoxSeen {
        QString title, prompt;
        bool hidden = false;
    };
    // Answers every password box that opens while it lives: `typed`, or Cancel when empty.
    struct PasswordAnswerer {
        QTimer timer;
        QList<PasswordBoxSeen> seen;
        PasswordAnswerer(const QString& typed) {
            QObject::connect(&timer, &QTimer::timeout, [this, typed] {
                auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                if (!dialog || dialog->objectName() != "vornPasswordDialog") return;
                seen << PasswordBoxSeen{dialog->windowTitle(), dialog->labelText(),
                                        dialog->textEchoMode() == QLineEdit::Password};
                dialog->setTextValue(typed);
                typed.isEmpty() ? dialog->reject() : dialog->accept();
            });
            timer.start(10);
        }
    };

    // The values of one column of the export, by its name in the header.
    QStringList CsvColumn(const QStringList& lines, const QString& name) {
        const int column = lines.value(0).split(',').indexOf(name);
        QStringList values;
        for (const QString& line : lines.mid(1)) values << line.section(',', column, column);
        return values;
    }
    QStringList CsvLines(const QString& file) {
        QFile csv(file);
        if (!csv.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    // The register on `uri`, as "Register..." saves it, with no password file to give a password.
    void ChooseServerWithoutPasswordFile(const std::string& uri) {
        qunsetenv("VORN_REGISTER");
        qputenv("PGPASSFILE", folder_->filePath("no-pgpass").toLocal8Bit());
        QSettings("VORN", "VORN")
            .setValue(QString::fromUtf8(vorn::ui::kRegisterServerSetting.data()),
                      QString::fromStdString(uri));
    }

    // The series job window, made by the first "Series job..." of the main window.
    vorn::qtui::SeriesWindow* Series() { return window_->SeriesJob(); }
    template <typename T = QWidget>
    T* InSeries(const char* name) {
        return Series()->findChild<T*>(name);
    }
    // Opens it and waits, as a person would, until it has looked for an unfinished job and
    // offered it. The job asks the reader for a tag faster than it would for a person.
    void OpenSeriesJob() {
        Option(OptionItem::SeriesJob)->trigger();
        QVERIFY(Series() && Series()->isVisible());
        Series()->SetPollInterval(std::chrono::milliseconds(10));
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->LookingForUnfinishedJob(), 20000);
    }
    QString Prompt() { return InSeries<QLabel>("lblSeriesPrompt")->text(); }
    // The list's outcomes, newest first.
    QStringList Listed() {
        QStringList rows;
        auto* list = InSeries<QTreeWidget>("lstSeriesRows");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows << (item->text(1).isEmpty() ? item->text(0) : item->text(1) + " " + item->text(3));
        }
        return rows;
    }
    int ListedWritten(Edition edition) {
        const QString written = QString::fromStdString(vorn::ui::RowOutcomeText({}, edition));
        int count = 0;
        for (const QString& row : Listed()) count += row.endsWith(" " + written);
        return count;
    }
    // Waits until the job asks for the tag of `number`, lays a tag of its own identifier on the
    // reader, waits until the job has written and checked it, and takes it off.
    void LayTagAndTakeItOff(Edition edition, const vorn::SeriesSettings& settings,
                            std::uint32_t index, int serial) {
        const QString asked = QString::fromStdString(vorn::ui::PromptText(
            vorn::SeriesPrompt::LayTag, {}, vorn::SeriesId(settings, index), settings, edition));
        QTRY_COMPARE_WITH_TIMEOUT(Prompt(), asked, 20000);
        const int before = ListedWritten(edition);
        PutTag(QString("T5577 00 00 00 FF %1 unlocked").arg(serial, 2, 16, QChar('0')));
        QTRY_COMPARE_WITH_TIMEOUT(ListedWritten(edition), before + 1, 20000);
        PutTag("none");
    }
    // Names `file` in the next save dialog that opens.
    void SaveAsInNextDialog(QTimer& timer, const QString& file) {
        connect(&timer, &QTimer::timeout, [&timer, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer.stop();
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        });
        timer.start(20);
    }

  private slots:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        qputenv("MF1_STANDIN_STATE", StatePath().toLocal8Bit());
        qputenv("MF1_STANDIN_JOURNAL", JournalPath().toLocal8Bit());
        // Each test has a register and settings of its own, never the user's.
        qputenv("VORN_REGISTER", RegisterPath().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           folder_->filePath("settings"));
        messages_.clear();
        questions_.clear();
        answerYes_ = true;
        vorn::qtui::SetMessageAnswerer([this](const QString& text) { messages_ << text; });
        vorn::qtui::SetQuestionAnswerer([this](const QString& text) {
            questions_ << text;
            return answerYes_;
        });
        // Tests click faster than any person; the double-click test sets its own interval.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
    }
    void cleanup() {
        window_.reset();
        translator_.reset();
        vorn::qtui::SetMessageAnswerer({});
        vorn::qtui::SetQuestionAnswerer({});
        qunsetenv("MF1_STANDIN_STATUS_MF_Write");
        qunsetenv("MF1_STANDIN_WRITE_FAULT");
        qunsetenv("MF1_STANDIN_DELAY_MS");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("PGPASSFILE");
        qunsetenv("VORN_DESK");
    }

    void windowIsLaidOutAsTheTable_data() {
        QTest::addColumn<Edition>("edition");
        AddEditionRows([](Edition e, const char* n) { QTest::newRow(n) << e; });
    }
    void windowIsLaidOutAsTheTable() {
        QFETCH(Edition, edition);
        FrmRW& window = Open(edition);
        const int dpi = window.logicalDpiY();
        auto px = [dpi](int twips) { return vorn::ui::TwipsToPixels(twips, dpi); };
        if (qEnvironmentVariableIsSet("VORN_EXPECTED_DPI")) {
            // Qt scales device-independent pixels to the screen: the window's size on the
            // screen is its twips at the screen's DPI.
            const int screenDpi = qEnvironmentVariableIntValue("VORN_EXPECTED_DPI");
            QCOMPARE(qRound(dpi * window.devicePixelRatioF()), screenDpi);
            QCOMPARE(qRound(window.width() * window.devicePixelRatioF()),
                     vorn::ui::TwipsToPixels(4680, screenDpi));
        }
        QCOMPARE(window.windowTitle(), QString("VORN V2"));
        QCOMPARE(window.size(), QSize(px(4680), px(5760)));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));

        for (const auto& row : vorn::ui::FrmRWControls()) {
            const QString name = QString::fromUtf8(row.name.data(), row.name.size());
            QWidget* widget = Find(name.toUtf8().constData());
            QVERIFY2(widget, qPrintable(name));
            const QString container = QString::fromUtf8(row.container.data(), row.container.size());
            QCOMPARE(widget->parentWidget()->objectName(),
                     container.isEmpty() ? "frmRW" : container);
            const auto r = row.Rect(edition);
            QCOMPARE(widget->geometry(), QRect(px(r.left), px(r.top), px(r.width), px(r.height)));
            QCOMPARE(widget->font().pointSizeF(), row.font.points);
            QCOMPARE(widget->font().bold(), row.font.bold);
            // The caption is drawn with real glyphs, not empty boxes.
            const QString caption =
                QString::fromUtf8(row.Caption(edition).data(), row.Caption(edition).size());
            QFontMetrics metrics(widget->font());
            for (const QChar ch : caption)
                QVERIFY2(metrics.inFont(ch), qPrintable(name + ": " + ch));
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                QCOMPARE(button->text(), caption);
                QCOMPARE(button->isChecked(), row.initiallyOn);
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                QCOMPARE(label->text(), caption);
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                QCOMPARE(edit->text(), caption);
            }
        }
        // Spot checks of known places, in pixels at 96 dots per inch.
        if (dpi == 96) {
            QCOMPARE(Find("txtIDB3B0")->geometry(), QRect(136, 88, 137, 28));
            QCOMPARE(Find("chkIDLOCK")->geometry(), edition == Edition::English
                                                        ? QRect(136, 56, 81, 25)
                                                        : QRect(136, 48, 137, 33));
            QCOMPARE(Find("Frame3")->geometry(), QRect(8, 304, 297, 65));
        }
        if (edition == Edition::Chinese) {
            QCOMPARE(Find<QPushButton>("cmdIDRead")->text(), QString("读卡号"));
            QVERIFY(QFontDatabase::writingSystems(QFontInfo(Find("cmdIDRead")->font()).family())
                        .contains(QFontDatabase::SimplifiedChinese));
        }
    }

    void windowShowsTheProgramIcon() {
        const QIcon icon = Open(Edition::English).windowIcon();
        for (const int size : {16, 24, 32, 48}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
            // Drawn, not an empty image: the fob's orange is in every size.
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            bool orange = false;
            for (int y = 0; y < size && !orange; ++y)
                for (int x = 0; x < size && !orange; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    orange = c.alpha() == 255 && c.red() > 200 && c.green() > 110 &&
                             c.green() < 190 && c.blue() < 80;
                }
            QVERIFY2(orange, qPrintable(QString::number(size)));
        }
    }

    void focusStartsOnLockAndTabFollowsTheTabIndex_data() { windowIsLaidOutAsTheTable_data(); }
    void focusStartsOnLockAndTabFollowsTheTabIndex() {
        QFETCH(Edition, edition);
        FrmRW& window = Open(edition);
        const QStringList expected = {"chkIDLOCK", "chkIDADD1", "optIDEM4305", "optIDT5577",
                                      "optIDWG26", "optIDWG34", "txtIDB1B0",   "txtIDB2",
                                      "txtIDB3B0", "txtIDB4",   "cmdIDWrite",  "cmdIDRead"};
        QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());
        // The focus chain holds every control in tab index order.
        QStringList chain;
        for (QWidget* w = QApplication::focusWidget(); chain.size() < expected.size();
             w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus && window.isAncestorOf(w)) chain << w->objectName();
        }
        QCOMPARE(chain, expected);
        // Tab stops once in each pair of option buttons, as dialogs do; arrows move within it.
        QStringList stops{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        QStringList collapsed = expected;
        collapsed.removeAll(stops[2] == "optIDEM4305" ? "optIDT5577" : "optIDEM4305");
        collapsed.removeAll(stops[3] == "optIDWG26" ? "optIDWG34" : "optIDWG26");
        QCOMPARE(stops, collapsed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected.last());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("cmdIDWrite"));
        Q_UNUSED(window);
    }

    void controlsAreNamedForScreenReaders_data() { windowIsLaidOutAsTheTable_data(); }
    void controlsAreNamedForScreenReaders() {
        QFETCH(Edition, edition);
        Open(edition);
        auto name = [](QWidget* widget) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QString("(none)");
        };
        for (const auto& row : vorn::ui::FrmRWControls()) {
            if (row.kind == vorn::ui::ControlKind::Frame) continue;
            const QString control = QString::fromUtf8(row.name.data(), row.name.size());
            const std::string_view expected = row.AccessibleName(edition);
            QVERIFY2(!expected.empty(), qPrintable(control));
            QCOMPARE(name(Find(qPrintable(control))),
                     QString::fromUtf8(expected.data(), expected.size()));
        }
        // What each text box holds, in the edition's language; buttons by their captions.
        const bool en = edition == Edition::English;
        QCOMPARE(name(Find("txtIDB4")), en ? QString("Version or customer byte, 0 to 255")
                                           : QString("版本或客户号，0 至 255"));
        QCOMPARE(name(Find("txtIDB1B0")), en ? QString("Second WG26 field, 0 to 65535")
                                             : QString("后八位号的后五位，0 至 65535"));
        QCOMPARE(name(Find("cmdIDWrite")), en ? QString("Write") : QString("写卡号"));
        QCOMPARE(name(Find("chkIDADD1")), en ? QString("ADD 1") : QString("卡号加一号"));
    }

    void qtsOwnTextsAreInTheEditionsLanguage_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("copy");  // in the text boxes' context menu
        QTest::newRow("english") << Edition::English << "OK"
                                 << "&Copy";
        QTest::newRow("chinese") << Edition::Chinese << "确定"
                                 << "复制(&C)";
    }
    void qtsOwnTextsAreInTheEditionsLanguage() {
        QFETCH(Edition, edition);
        QFETCH(QString, ok);
        QFETCH(QString, copy);
        vorn::qtui::SetMessageAnswerer({});  // the real box
        FrmRW& window = Open(edition);
        QString button;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !button.isEmpty()) return;
            button = box->button(QMessageBox::Ok)->text();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(10);
        vorn::qtui::ShowError(&window, "x");
        QCOMPARE(button, ok);

        std::unique_ptr<QMenu> menu(Find<QLineEdit>("txtIDB3B0")->createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << action->text().section('\t', 0, 0);
        QVERIFY2(texts.contains(copy), qPrintable(texts.join('|')));
    }

    void optionButtonsAreExclusiveWithinTheirFrame_data() { windowIsLaidOutAsTheTable_data(); }
    void optionButtonsAreExclusiveWithinTheirFrame() {
        QFETCH(Edition, edition);
        Open(edition);
        Click("optIDEM4305");
        QVERIFY(!Find<QRadioButton>("optIDT5577")->isChecked());
        QVERIFY(Find<QRadioButton>("optIDWG34")->isChecked());
        Click("optIDWG26");
        QVERIFY(!Find<QRadioButton>("optIDWG34")->isChecked());
        QVERIFY(Find<QRadioButton>("optIDEM4305")->isChecked());
        Click("optIDT5577");
        QVERIFY(!Find<QRadioButton>("optIDEM4305")->isChecked());
        QVERIFY(Find<QRadioButton>("optIDWG26")->isChecked());
    }

    void readShowsTheTagOrKeepsTheFields_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("buzzes");
        QTest::addColumn<QString>("message");
        AddEditionRows([](Edition e, const char* n) {
            const bool en = e == Edition::English;
            QTest::newRow(qPrintable(QString(n) + " tag"))
                << e << "EM4305 0A 12 34 56 78 locked"
                << QStringList{"010", "0305419896", "052", "22136"} << 1 << "";
            QTest::newRow(qPrintable(QString(n) + " tag of zeros"))
                << e << "T5577 00 00 00 00 00 unlocked"
                << QStringList{"000", "0000000000", "000", "00000"} << 1 << "";
            // A mistaken Read in the middle of a series keeps the series number.
            QTest::newRow(qPrintable(QString(n) + " no tag"))
                << e << "none" << QStringList{"000", "typed", "000", "00001"} << 0
                << (en ? "No tag was read" : "没有读到卡");
        });
    }
    void readShowsTheTagOrKeepsTheFields() {
        QFETCH(Edition, edition);
        QFETCH(QString, tag);
        QFETCH(QStringList, fields);
        QFETCH(int, buzzes);
        QFETCH(QString, message);
        PutTag(tag);
        Open(edition);
        Click("optIDWG26");
        Type("txtIDB3B0", "typed");
        Operate("cmdIDRead");
        QCOMPARE(Fields(), fields);
        QCOMPARE(Count("MF_Getsnr"), 1);
        QCOMPARE(Count("ControlBuzzer"), buzzes);
        QCOMPARE(messages_.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) QVERIFY2(messages_[0].contains(message), qPrintable(messages_[0]));
    }

    void writeSendsTheRecordFromTheWindow_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("clicks");   // check boxes to tick, options to select
        QTest::addColumn<QStringList>("typed");    // txtIDB4, txtIDB3B0, txtIDB2, txtIDB1B0
        QTest::addColumn<QStringList>("records");  // after two clicks on Write
        QTest::addColumn<QStringList>("fields");
        const QString t5577 = "T5577 00 00 00 00 00 unlocked";
        const QString em4305 = "EM4305 00 00 00 00 00 unlocked";
        AddEditionRows([&](Edition e, const char* n) {
            auto row = [&](const char* what) -> QTestData& {
                return QTest::newRow(qPrintable(QString(n) + " " + what));
            };
            row("as opened") << e << t5577 << QStringList{} << QStringList{}
                             << QStringList{"00 00 00 00 00 01", "00 00 00 00 00 01"}
                             << QStringList{"000", "0000000001", "000", "00001"};
            row("T5577 WG34") << e << t5577 << QStringList{}
                              << QStringList{"10", "0305419896", "", ""}
                              << QStringList{"00 0A 12 34 56 78", "00 0A 12 34 56 78"}
                              << QStringList{"10", "0305419896", "000", "00001"};
            row("EM4305 WG26") << e << em4305 << QStringList{"optIDEM4305", "optIDWG26"}
                               << QStringList{"1", "", "052", "22136"}
                               << QStringList{"02 01 00 34 56 78", "02 01 00 34 56 78"}
                               << QStringList{"1", "0000000001", "052", "22136"};
            row("WG34 add one wraps")
                << e << t5577 << QStringList{"chkIDADD1"} << QStringList{"0", "4294967295", "", ""}
                << QStringList{"00 00 FF FF FF FF", "00 00 00 00 00 01"}
                << QStringList{"0", "0000000002", "000", "00001"};
            row("WG26 add one wraps") << e << t5577 << QStringList{"chkIDADD1", "optIDWG26"}
                                      << QStringList{"0", "", "007", "65535"}
                                      << QStringList{"00 00 00 07 FF FF", "00 00 00 07 00 01"}
                                      << QStringList{"0", "0000000001", "007", "00002"};
        });
    }
    void writeSendsTheRecordFromTheWindow() {
        QFETCH(Edition, edition);
        QFETCH(QString, tag);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, records);
        QFETCH(QStringList, fields);
        PutTag(tag);
        Open(edition);
        for (const QString& name : clicks) Click(qPrintable(name));
        const char* names[] = {"txtIDB4", "txtIDB3B0", "txtIDB2", "txtIDB1B0"};
        for (int i = 0; i < typed.size(); ++i) {
            if (!typed[i].isEmpty() || i == 0) Type(names[i], typed[i]);
        }
        Operate("cmdIDWrite");
        Operate("cmdIDWrite");
        QCOMPARE(WrittenRecords(), records);
        QCOMPARE(Count("ControlBuzzer"), 2);
        QCOMPARE(Fields(), fields);
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    }

    void lockedWriteLocksTheTag() {
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::English);
        Click("chkIDLOCK");
        Operate("cmdIDWrite");
        QCOMPARE(WrittenRecords(), QStringList{"01 00 00 00 00 01"});
        QCOMPARE(Tag(), QString("T5577 00 00 00 00 01 locked"));
    }

    void fieldThatIsNotAWholeNumberInRangeSendsNothing_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mentions");
        AddEditionRows([](Edition e, const char* n) {
            const bool en = e == Edition::English;
            auto row = [&](const char* what, const char* field, const QString& text,
                           const QString& mentions) {
                QTest::newRow(qPrintable(QString(n) + " " + what))
                    << e << field << text << mentions;
            };
            row("version", "txtIDB4", "256", en ? "Version or Customer ID" : "版本或客户号");
            row("version fraction", "txtIDB4", "254.5", en ? "from 0 to 255" : "0 至 255");
            row("WG34", "txtIDB3B0", "4294967296", en ? "from 0 to 4294967295" : "0 至 4294967295");
            row("letters", "txtIDB3B0", "abc", en ? "WG34" : "前十位号");
            row("nan", "txtIDB3B0", "nan", en ? "WG34" : "前十位号");
            row("hexadecimal", "txtIDB3B0", "0x10", en ? "WG34" : "前十位号");
            // Quoted with the invisible marks shown by their codes.
            row("direction marks", "txtIDB3B0", QString::fromUtf8("\u200E\u200F42"),
                en ? "\"<U+200E><U+200F>42\"" : "“<U+200E><U+200F>42”");
            row("blank inside", "txtIDB3B0", "12 345", en ? "WG34" : "前十位号");
            row("grouping", "txtIDB3B0", "1,000", en ? "WG34" : "前十位号");
            row("exponent", "txtIDB3B0", "1e309", en ? "WG34" : "前十位号");
            row("fraction", "txtIDB3B0", "1.5", en ? "WG34" : "前十位号");
        });
    }
    void fieldThatIsNotAWholeNumberInRangeSendsNothing() {
        QFETCH(Edition, edition);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, mentions);
        Open(edition);
        Click("chkIDADD1");
        Type(qPrintable(field), text);
        const QStringList before = Fields();
        Operate("cmdIDWrite");
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(mentions), qPrintable(messages_[0]));
        if (!text.contains(QChar(0x200E))) {
            QVERIFY2(messages_[0].contains(text), qPrintable(messages_[0]));
        }
        QVERIFY(Journal().isEmpty());
        QCOMPARE(Fields(), before);
        // The window works as before once the field is mended.
        Type(qPrintable(field), "5");
        Operate("cmdIDWrite");
        QCOMPARE(WrittenRecords().size(), 1);
    }

    void fullWidthDigitsAreWrittenAndCountOnInAscii() {
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::Chinese);
        Click("chkIDADD1");
        Type("txtIDB4", QString::fromUtf8("\uFF10\uFF11\uFF12"));
        Type("txtIDB3B0", QString::fromUtf8("\uFF14\uFF12"));
        Operate("cmdIDWrite");
        QCOMPARE(WrittenRecords(), QStringList{"00 0C 00 00 00 2A"});
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000000043"));
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    }

    // A paste longer than the box is cut by it; what is left is refused, never written as a
    // different number (250 zeros and 0012345678 would leave 123).
    void textBoxesHoldAtMost255Characters() {
        Open(Edition::English);
        auto* edit = Find<QLineEdit>("txtIDB3B0");
        for (const QString& pasted : {QString(1 << 20, '7'), QString(250, '0') + "0012345678"}) {
            messages_.clear();
            QApplication::clipboard()->setText(pasted);
            edit->selectAll();
            edit->paste();
            QCOMPARE(edit->text().size(), 255);
            Operate("cmdIDWrite");
            QCOMPARE(messages_.size(), 1);  // said so at once
            QVERIFY2(messages_[0].contains("may have been cut short"), qPrintable(messages_[0]));
            QVERIFY(Journal().isEmpty());
        }
    }

    // With a slow reader: the window stays alive, shows that it is busy and drops what the
    // user does meanwhile; a double click writes one tag.
    void slowReaderKeepsTheWindowAliveAndWritesOnce_data() { windowIsLaidOutAsTheTable_data(); }
    void slowReaderKeepsTheWindowAliveAndWritesOnce() {
        QFETCH(Edition, edition);
        PutTag("T5577 00 00 00 00 00 unlocked");
        qputenv("MF1_STANDIN_DELAY_MS", "1500");
        Open(edition);
        Click("chkIDADD1");
        const QStringList allControls = EnabledControls();
        QCOMPARE(allControls.size(), 12);
        // A double click: a click, then a press that the platform reports as a double click.
        Click("cmdIDWrite");
        QTest::mouseDClick(Find<QAbstractButton>("cmdIDWrite"), Qt::LeftButton);
        QVERIFY(window_->Busy());
        QCOMPARE(EnabledControls(), QStringList{});
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The window's thread is free: timers fire and paint events are handled.
        bool ticked = false;
        QObject scope;  // the timer dies with the test, whatever way it ends
        QTimer::singleShot(50, &scope, [&ticked] { ticked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, 1000);
        QVERIFY(window_->Busy());
        // Clicks and keys meanwhile go nowhere.
        Click("cmdIDWrite");
        Click("cmdIDRead");
        QTest::keyClicks(Find("txtIDB3B0"), "99");
        QTest::keyClick(window_.get(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Busy(), 20000);
        QCOMPARE(EnabledControls(), allControls);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(WrittenRecords(), QStringList{"00 00 00 00 00 01"});
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000000002"));
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
        QCOMPARE(QApplication::focusWidget(), Find("cmdIDWrite"));
    }

    void doubleClickWithAFastReaderWritesOnce() {
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::English);
        // Long enough that even a loaded machine clicks twice within it.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(5000);
        Click("chkIDADD1");
        Click("cmdIDWrite");
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Busy(), 20000);
        Click("cmdIDWrite");  // the second click of a double click
        QVERIFY(!window_->Busy());
        QCOMPARE(WrittenRecords(), QStringList{"00 00 00 00 00 01"});
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);  // as if time had passed
        Operate("cmdIDWrite");  // the next tag, as a person clicks
        QCOMPARE(WrittenRecords(), (QStringList{"00 00 00 00 00 01", "00 00 00 00 00 02"}));
    }

    void closingDuringAWriteWaitsForIt() {
        PutTag("T5577 00 00 00 00 00 unlocked");
        qputenv("MF1_STANDIN_DELAY_MS", "500");
        Open(Edition::English);
        Click("cmdIDWrite");
        QVERIFY(window_->Busy());
        QVERIFY(!window_->close());
        QVERIFY(window_->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 20000);
        QCOMPARE(WrittenRecords(), QStringList{"00 00 00 00 00 01"});
        QCOMPARE(Count("ControlBuzzer"), 1);
        QCOMPARE(Tag(), QString("T5577 00 00 00 00 01 unlocked"));
    }

    void failedWriteIsReportedWithoutBuzzerOrAddOne_data() { windowIsLaidOutAsTheTable_data(); }
    void failedWriteIsReportedWithoutBuzzerOrAddOne() {
        QFETCH(Edition, edition);
        PutTag("T5577 00 00 00 00 00 locked");
        Open(edition);
        Click("chkIDADD1");
        Operate("cmdIDWrite");
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(edition == Edition::English ? "status 3" : "状态 3"),
                 qPrintable(messages_[0]));
        QCOMPARE(Count("MF_Write"), 1);
        QCOMPARE(Count("ControlBuzzer"), 0);
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000000001"));
        QCOMPARE(Tag(), QString("T5577 00 00 00 00 00 locked"));
    }

    void missingLibraryIsReportedAndPickedUpLater_data() { windowIsLaidOutAsTheTable_data(); }
    void missingLibraryIsReportedAndPickedUpLater() {
        QFETCH(Edition, edition);
        const QString path = folder_->filePath("lib/libMF1.so");
        Open(edition, path);
        Type("txtIDB4", "7");  // the window works without the library
        Operate("cmdIDRead");
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(path), qPrintable(messages_[0]));
        QCOMPARE(Fields(), (QStringList{"7", "0000000001", "000", "00001"}));
        QVERIFY(QDir().mkpath(folder_->filePath("lib")));
        QVERIFY(QFile::copy(VORN_STANDIN, path));
        Operate("cmdIDRead");
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(Fields(), (QStringList{"010", "0305419896", "052", "22136"}));
    }

    void messageBoxIsModalAndLeavesTheWindowUsable() {
        vorn::qtui::SetMessageAnswerer({});  // the real box this time
        PutTag("T5577 01 00 00 00 05 unlocked");
        Open(Edition::Chinese);
        Type("txtIDB4", "999");
        QString shown;
        QTimer answer;  // the box comes once the reader thread is done
        connect(&answer, &QTimer::timeout, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown = box->windowTitle() + "|" + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(20);
        Operate("cmdIDWrite");
        QVERIFY2(shown.startsWith("VORN V2|版本或客户号“999”不是 0 至 255 之间的整数"),
                 qPrintable(shown));
        Operate("cmdIDRead");
        QCOMPARE(TextOf("txtIDB4"), QString("001"));
    }

    // A series, a restart, and the same ID once more: the question, No sends nothing; the
    // export lists every write.
    void seriesRestartAndDuplicate_data() { windowIsLaidOutAsTheTable_data(); }
    void seriesRestartAndDuplicate() {
        QFETCH(Edition, edition);
        const bool en = edition == Edition::English;
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(edition);
        Click("chkIDADD1");
        Type("txtIDB3B0", "1201");
        for (int i = 0; i < 3; ++i) Operate("cmdIDWrite");
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000001204"));
        QVERIFY(questions_.isEmpty());
        QCOMPARE(Functions(), (QStringList{"MF_Write", "ControlBuzzer", "MF_Write", "ControlBuzzer",
                                           "MF_Write", "ControlBuzzer"}));

        Open(edition);  // a restart: the window opens at 0000000001 again
        QFile::remove(JournalPath());
        Click("chkIDADD1");
        Type("txtIDB3B0", "1202");
        answerYes_ = false;
        Operate("cmdIDWrite");
        QCOMPARE(questions_.size(), 1);
        QVERIFY2(questions_[0].contains("000 / 0000001202"), qPrintable(questions_[0]));
        QVERIFY2(questions_[0].contains("000 / 000 / 01202"), qPrintable(questions_[0]));
        QVERIFY2(questions_[0].contains(QDate::currentDate().toString("yyyy-MM-dd")),
                 qPrintable(questions_[0]));
        QVERIFY2(questions_[0].contains(en ? "Write it to this tag all the same?"
                                           : "仍要写到这张卡上吗"),
                 qPrintable(questions_[0]));
        QVERIFY(Journal().isEmpty());
        QCOMPARE(TextOf("txtIDB3B0"), QString("1202"));
        QVERIFY(messages_.isEmpty());

        answerYes_ = true;  // a replacement card
        Operate("cmdIDWrite");
        QCOMPARE(questions_.size(), 2);
        QCOMPARE(WrittenRecords(), QStringList{"00 00 00 00 04 B2"});
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000001203"));

        const QString csv = folder_->filePath("export.csv");
        ExportTo(csv);
        const QStringList lines = CsvLines(csv);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QString("time,site,desk,job,tag_type,locked,view,version,wg34,"
                                   "wg26_facility,wg26_card,id_hex,outcome"));
        QStringList numbers;
        for (const QString& line : lines.mid(1)) {
            QCOMPARE(line.section(',', 1, 1), QString());  // no site named
            QCOMPARE(line.section(',', 2, 2), QString::fromStdString(vorn::ComputerName()));
            QCOMPARE(line.section(',', 3, 3), QString());  // not a series job
            QCOMPARE(line.section(',', 4, 7), QString("T5577,no,WG34,000"));
            QCOMPARE(line.section(',', 12, 12), QString("written"));
            numbers << line.section(',', 8, 8);
        }
        QCOMPARE(numbers, (QStringList{"0000001201", "0000001202", "0000001203", "0000001202"}));
        QCOMPARE(messages_.size(), 1);  // how many records went where
        QVERIFY2(messages_[0].contains(csv), qPrintable(messages_[0]));
    }

    void readBackFindsAWriteThatDidNotTake_data() { windowIsLaidOutAsTheTable_data(); }
    void readBackFindsAWriteThatDidNotTake() {
        QFETCH(Edition, edition);
        PutTag("T5577 00 00 00 00 07 unlocked");
        Open(edition);
        Option(OptionItem::VerifyEachWrite)->trigger();
        Click("chkIDADD1");
        qputenv("MF1_STANDIN_WRITE_FAULT", "1");
        Operate("cmdIDWrite");
        QCOMPARE(Functions(), (QStringList{"MF_Write", "MF_Getsnr"}));  // no buzzer
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000000001"));
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(edition == Edition::English ? "not verified" : "校验失败"),
                 qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains("000 / 0000000007"), qPrintable(messages_[0]));

        qunsetenv("MF1_STANDIN_WRITE_FAULT");
        Operate("cmdIDWrite");  // not a duplicate: the first one never reached the tag
        QVERIFY(questions_.isEmpty());
        QCOMPARE(Functions(),
                 (QStringList{"MF_Write", "MF_Getsnr", "MF_Write", "MF_Getsnr", "ControlBuzzer"}));
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000000002"));
        QCOMPARE(messages_.size(), 1);

        const QString csv = folder_->filePath("export.csv");
        ExportTo(csv);
        const QStringList lines = CsvLines(csv);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].endsWith(",not verified (read 0000000007)"), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(",verified"), qPrintable(lines[2]));
    }

    void contextMenuOffersTheOptions_data() { windowIsLaidOutAsTheTable_data(); }
    void contextMenuOffersTheOptions() {
        QFETCH(Edition, edition);
        Open(edition);
        QStringList shown;
        QString popupName;
        auto inspect = [&] {
            QTimer::singleShot(50, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                popupName = menu->objectName();
                for (QAction* action : menu->actions()) {
                    if (!action->isSeparator()) {
                        shown << action->text() + (action->isChecked() ? " [x]" : "");
                    }
                }
                menu->close();
            });
        };
        inspect();
        QWidget* frame = Find("Frame1");
        QContextMenuEvent background(QContextMenuEvent::Mouse, QPoint(2, 2),
                                     frame->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(frame, &background);
        QStringList expected;
        for (const auto& row : vorn::ui::OptionItems()) {
            const auto caption = row.Caption(edition);
            expected << QString::fromUtf8(caption.data(), caption.size()) +
                            (row.checkable && row.initiallyOn ? " [x]" : "");
        }
        QCOMPARE(popupName, QString("vornOptionsMenu"));
        QCOMPARE(shown, expected);

        // A text box keeps its own edit menu.
        shown.clear();
        popupName.clear();
        inspect();
        auto* edit = Find<QLineEdit>("txtIDB3B0");
        QContextMenuEvent inEdit(QContextMenuEvent::Mouse, QPoint(2, 2),
                                 edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &inEdit);  // its menu pops up without waiting
        QTRY_VERIFY(!shown.isEmpty());
        QVERIFY(popupName != "vornOptionsMenu");
    }

    void optionsAreRememberedAfterARestart() {
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::English);
        QVERIFY(!Option(OptionItem::VerifyEachWrite)->isChecked());
        QVERIFY(Option(OptionItem::KeepRegister)->isChecked());
        Option(OptionItem::VerifyEachWrite)->trigger();
        Option(OptionItem::KeepRegister)->trigger();
        Open(Edition::Chinese);  // both editions share them
        QVERIFY(Option(OptionItem::VerifyEachWrite)->isChecked());
        QVERIFY(!Option(OptionItem::KeepRegister)->isChecked());
        Operate("cmdIDWrite");
        Operate("cmdIDWrite");
        QCOMPARE(Functions(), (QStringList{"MF_Write", "MF_Getsnr", "ControlBuzzer", "MF_Write",
                                           "MF_Getsnr", "ControlBuzzer"}));
        QVERIFY(questions_.isEmpty());
        QVERIFY2(!QFile::exists(RegisterPath()), "no register is kept");
        Option(OptionItem::VerifyEachWrite)->trigger();
        Option(OptionItem::KeepRegister)->trigger();
        Open(Edition::English);
        QVERIFY(!Option(OptionItem::VerifyEachWrite)->isChecked());
        QVERIFY(Option(OptionItem::KeepRegister)->isChecked());
    }

    // A value that does not clearly say on or off leaves each option as a new user gets it:
    // the register on, verifying off.
    void unreadableOptionsFallBackToTheDefaults_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("keepRegister");
        QTest::addColumn<bool>("verify");
        QTest::newRow("empty") << QByteArray("") << true << false;
        QTest::newRow("invalid") << QByteArray("@Invalid()") << true << false;
        QTest::newRow("yes") << QByteArray("yes") << true << false;
        QTest::newRow("2") << QByteArray("2") << true << false;
        QTest::newRow("garbage") << QByteArray("ja!?\\x01") << true << false;
        QTest::newRow("true") << QByteArray("true") << true << true;
        QTest::newRow("false") << QByteArray("false") << false << false;
        QTest::newRow("1") << QByteArray("1") << true << true;
        QTest::newRow("0") << QByteArray("0") << false << false;
    }
    void unreadableOptionsFallBackToTheDefaults() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, keepRegister);
        QFETCH(bool, verify);
        QVERIFY(QDir().mkpath(folder_->filePath("settings/VORN")));
        QFile conf(folder_->filePath("settings/VORN/VORN.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nKeepRegister=" + stored + "\nVerifyEachWrite=" + stored + "\n");
        conf.close();
        Open(Edition::English);
        QCOMPARE(Option(OptionItem::KeepRegister)->isChecked(), keepRegister);
        QCOMPARE(Option(OptionItem::VerifyEachWrite)->isChecked(), verify);
    }

    void aboutNamesProgramLibraryAndRegister_data() { windowIsLaidOutAsTheTable_data(); }
    void aboutNamesProgramLibraryAndRegister() {
        QFETCH(Edition, edition);
        const bool en = edition == Edition::English;
        Open(edition);
        About();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(en ? "VORN, English edition, version 1.00"
                                          : "VORN V2，中文版，版本 1.00"),
                 qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains(en ? "none bound yet" : "尚未加载"),
                 qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains(RegisterPath()), qPrintable(messages_[0]));
        Operate("cmdIDWrite");
        About();
        QCOMPARE(messages_.size(), 2);
        const QString library = QFileInfo(VORN_STANDIN).canonicalFilePath();
        QVERIFY2(messages_[1].contains(library), qPrintable(messages_[1]));
        QVERIFY2(messages_[1].contains(en ? "1 record" : "1 条记录"), qPrintable(messages_[1]));
    }

    void registerThatIsNotOneRefusesTheWrite_data() { windowIsLaidOutAsTheTable_data(); }
    void registerThatIsNotOneRefusesTheWrite() {
        QFETCH(Edition, edition);
        QVERIFY(QDir().mkpath(folder_->filePath("data")));
        QFile other(RegisterPath());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("name,phone\r\n");
        other.close();
        Open(edition);
        Click("chkIDADD1");
        Operate("cmdIDWrite");
        QVERIFY(Journal().isEmpty());
        QCOMPARE(TextOf("txtIDB3B0"), QString("0000000001"));
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(RegisterPath()), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains(edition == Edition::English ? "not a VORN register"
                                                                   : "不是 VORN 登记表"),
                 qPrintable(messages_[0]));
        const auto caption = vorn::ui::FindOption(OptionItem::KeepRegister).Caption(edition);
        QVERIFY2(messages_[0].contains(QString::fromUtf8(caption.data(), caption.size())),
                 qPrintable(messages_[0]));
        // The way out: turn the register off.
        Option(OptionItem::KeepRegister)->trigger();
        Operate("cmdIDWrite");
        QCOMPARE(Functions(), (QStringList{"MF_Write", "ControlBuzzer"}));
    }

    void siteIsAskedForShownInTheTitleAndRemembered_data() { windowIsLaidOutAsTheTable_data(); }
    void siteIsAskedForShownInTheTitleAndRemembered() {
        QFETCH(Edition, edition);
        const bool en = edition == Edition::English;
        FrmRW& window = Open(edition);
        QCOMPARE(window.windowTitle(), QString("VORN V2"));
        const SiteDialogSeen first = ChooseSite(QString::fromUtf8(" \u3000Northgate 北门  "));
        QCOMPARE(first.title, en ? QString("Site") : QString("站点"));
        QVERIFY2(first.prompt.contains(en ? "only among the writes of the same site"
                                          : "只比较同一站点写过的卡"),
                 qPrintable(first.prompt));
        QVERIFY2(first.prompt.contains(en ? "leave it empty for no site" : "不设站点请留空"),
                 qPrintable(first.prompt));
        QCOMPARE(first.held, QString());
        QCOMPARE(window_->windowTitle(), QString::fromUtf8("VORN V2 - Northgate 北门"));

        Open(edition);  // a restart
        QCOMPARE(window_->windowTitle(), QString::fromUtf8("VORN V2 - Northgate 北门"));
        QCOMPARE(ChooseSite("Southgate", false).held, QString::fromUtf8("Northgate 北门"));
        QCOMPARE(window_->windowTitle(), QString::fromUtf8("VORN V2 - Northgate 北门"));
        About();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(
                     QString::fromUtf8(en ? "Site: Northgate 北门" : "站点：Northgate 北门")),
                 qPrintable(messages_[0]));

        // A refused name: said, shown with its invisible character, and the site stays.
        ChooseSite(QString::fromUtf8("South\u200Bgate"));
        QCOMPARE(messages_.size(), 2);
        QVERIFY2(messages_[1].contains("South<U+200B>gate"), qPrintable(messages_[1]));
        QVERIFY2(messages_[1].contains(
                     QString::fromUtf8(en ? "still \"Northgate 北门\"" : "仍为“Northgate 北门”")),
                 qPrintable(messages_[1]));
        QCOMPARE(window_->windowTitle(), QString::fromUtf8("VORN V2 - Northgate 北门"));
        ChooseSite(QString(41, 'x'));
        QCOMPARE(messages_.size(), 3);
        Open(edition);
        QCOMPARE(window_->windowTitle(), QString::fromUtf8("VORN V2 - Northgate 北门"));

        ChooseSite("   ");  // no site
        QCOMPARE(window_->windowTitle(), QString("VORN V2"));
        Open(edition);
        QCOMPARE(window_->windowTitle(), QString("VORN V2"));
        About();
        QVERIFY2(!messages_.last().contains(en ? "Site" : "站点"), qPrintable(messages_.last()));
    }

    // "Register..." saves a server and a desk name, and the window uses them at once: a write
    // is refused before the reader is called, naming the server; the About box shows it.
    // Back on the file, the desk's name is recorded with each write.
    void registerChosenIsSavedAndUsedAtOnce_data() { windowIsLaidOutAsTheTable_data(); }
    void registerChosenIsSavedAndUsedAtOnce() {
        QFETCH(Edition, edition);
        const bool en = edition == Edition::English;
        qunsetenv("VORN_REGISTER");
        qputenv("XDG_DATA_HOME", folder_->filePath("xdg").toLocal8Bit());
        const QString file = folder_->filePath("xdg/vorn/register.sqlite3");
        const QString server = "postgresql://desk@127.0.0.1:1/cards";
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(edition);
        const RegisterDialogSeen first = ChooseRegister(true, "  " + server + " ", "Desk 7");
        QCOMPARE(first.title, en ? QString("Register") : QString("登记库"));
        QVERIFY(!first.onServer);
        QVERIFY(first.placeOffered);
        QCOMPARE(first.variable, QString());
        QCOMPARE(first.file, file);
        QCOMPARE(first.serverExample, QString("postgresql://vorn@enrol.example/cards"));
        QCOMPARE(first.deskExample, QString::fromStdString(vorn::ComputerName()));
        QCOMPARE(Saved(vorn::ui::kRegisterServerSetting).toString(), server);
        QCOMPARE(Saved(vorn::ui::kDeskSetting).toString(), QString("Desk 7"));

        Operate("cmdIDWrite");
        QCOMPARE(Count("MF_Write"), 0);
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(en ? "cannot be reached" : "无法连接服务器"),
                 qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains((en ? "server " : "服务器 ") + server),
                 qPrintable(messages_[0]));
        About();
        QVERIFY2(messages_.last().contains(en ? "Register: server " + server
                                              : QString("登记库：服务器 ") + server),
                 qPrintable(messages_.last()));

        Open(edition);  // a restart
        const RegisterDialogSeen again = ChooseRegister(false, server, "Desk 7");
        QVERIFY(again.onServer);
        QCOMPARE(again.server, server);
        QCOMPARE(again.desk, QString("Desk 7"));
        QCOMPARE(Saved(vorn::ui::kRegisterServerSetting).toString(), QString());
        Operate("cmdIDWrite");
        QCOMPARE(Count("MF_Write"), 1);
        const QString csv = folder_->filePath("export.csv");
        ExportTo(csv);
        QCOMPARE(CsvColumn(CsvLines(csv), "desk"), QStringList{"Desk 7"});
        QVERIFY2(messages_.last().contains((en ? "Register: " : "登记库：") + file),
                 qPrintable(messages_.last()));
    }

    // What cannot be saved is said, and nothing is saved: a password (never stored), a string
    // that libpq would not read, no string at all, a desk name that a site could not have.
    void registerDialogRefusesWhatItCannotSave_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("desk");
        QTest::addColumn<QStringList>("said");  // English, Chinese
        struct Case {
            const char* name;
            bool onServer;
            QString server, desk;
            QStringList said;
        };
        const QStringList password{"holds a password", "含有密码"};
        const Case cases[] = {
            {"password in the URI", true, "postgresql://desk:s3cret@enrol.example/cards", "",
             password},
            {"password as a pair", true, "host=enrol.example password=s3cret dbname=cards", "",
             password},
            {"key's passphrase", true, "host=enrol.example sslpassword=s3cret", "", password},
            {"misspelt keyword",
             true,
             "host=enrol.example dbnmae=cards",
             "",
             {"cannot be read: ", "无法读取连接字符串："}},
            {"unclosed quote",
             true,
             "host='enrol.example",
             "",
             {"cannot be read: ", "无法读取连接字符串："}},
            {"no string", true, " ", "", {"Type the server's", "请输入服务器的连接字符串"}},
            {"invisible character in the desk",
             false,
             "",
             QString::fromUtf8("Desk\u200B7"),
             {"Desk<U+200B>7", "Desk<U+200B>7"}},
            {"tab in the desk",
             true,
             "postgresql://desk@enrol.example/cards",
             "Desk\t7",
             {"control character", "控制字符"}},
            {"desk of 41 characters",
             false,
             "",
             QString(41, 'x'),
             {"a desk name has at most 40", "写卡电脑名称最多 40"}},
        };
        for (const Case& c : cases) {
            AddEditionRows([&](Edition e, const char* n) {
                QTest::addRow("%s, %s", c.name, n)
                    << e << c.onServer << c.server << c.desk << c.said;
            });
        }
    }
    void registerDialogRefusesWhatItCannotSave() {
        QFETCH(Edition, edition);
        QFETCH(bool, onServer);
        QFETCH(QString, server);
        QFETCH(QString, desk);
        QFETCH(QStringList, said);
        qunsetenv("VORN_REGISTER");
        qputenv("XDG_DATA_HOME", folder_->filePath("xdg").toLocal8Bit());
        Open(edition);
        ChooseRegister(onServer, server, desk);
        QCOMPARE(messages_.size(), 1);
        const QString& refusal = messages_[0];
        QVERIFY2(refusal.contains(said[edition == Edition::English ? 0 : 1]), qPrintable(refusal));
        QVERIFY2(refusal.contains(edition == Edition::English ? "The register was not changed"
                                                              : "登记库没有更改"),
                 qPrintable(refusal));
        QVERIFY2(!refusal.contains("s3cret"), qPrintable(refusal));
        if (said == QStringList{"holds a password", "含有密码"}) {
            QVERIFY2(refusal.contains("pgpass"), qPrintable(refusal));
        }
        QVERIFY(!Saved(vorn::ui::kRegisterServerSetting).isValid());
        QVERIFY(!Saved(vorn::ui::kDeskSetting).isValid());
        QVERIFY(!SettingsFiles().contains("s3cret"));
        About();
        QVERIFY2(messages_.last().contains(folder_->filePath("xdg/vorn/register.sqlite3")),
                 qPrintable(messages_.last()));
    }

    // VORN_REGISTER decides: the dialog shows where it leads, never its password, and offers
    // only the desk's name.
    void registerVariableIsShownNotOffered_data() { windowIsLaidOutAsTheTable_data(); }
    void registerVariableIsShownNotOffered() {
        QFETCH(Edition, edition);
        qputenv("VORN_REGISTER", "postgresql://envdesk:s3cret@db.example:5433/reg");
        qputenv("VORN_DESK", "Desk 4");
        Open(edition);
        const RegisterDialogSeen seen = ChooseRegister(true, "postgresql://other@x/y", "Desk 9");
        qunsetenv("VORN_DESK");
        // The typed name is kept for when the variable is gone; meanwhile the label says which
        // name the records get.
        QVERIFY2(seen.deskLabel.contains("VORN_DESK") && seen.deskLabel.contains("Desk 4"),
                 qPrintable(seen.deskLabel));
        QVERIFY2(seen.variable.contains("VORN_REGISTER"), qPrintable(seen.variable));
        QVERIFY2(seen.variable.contains("postgresql://envdesk@db.example:5433/reg"),
                 qPrintable(seen.variable));
        QVERIFY2(!seen.variable.contains("s3cret"), qPrintable(seen.variable));
        QVERIFY(!seen.placeOffered);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(Saved(vorn::ui::kDeskSetting).toString(), QString("Desk 9"));
        QCOMPARE(Saved(vorn::ui::kRegisterServerSetting).toString(), QString());
    }

    // A server that wants a password no password file gives: the window asks, hidden, naming
    // the server; Cancel writes nothing and says how to give it; a typed one reaches the server
    // and is kept nowhere.
    void serverPasswordIsAskedForAndNeverKept_data() { windowIsLaidOutAsTheTable_data(); }
    void serverPasswordIsAskedForAndNeverKept() {
        QFETCH(Edition, edition);
        const bool en = edition == Edition::English;
        vorn::testing::PasswordServer server;
        ChooseServerWithoutPasswordFile(server.Uri());
        const QString where = QString("postgresql://desk@127.0.0.1:%1/cards").arg(server.port());
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(edition);
        {
            PasswordAnswerer cancel("");
            Operate("cmdIDWrite");
            QCOMPARE(cancel.seen.size(), 1);
            QCOMPARE(cancel.seen[0].title,
                     en ? QString("Register password") : QString("登记库密码"));
            QVERIFY2(cancel.seen[0].prompt.contains(where), qPrintable(cancel.seen[0].prompt));
            QVERIFY(cancel.seen[0].hidden);
        }
        QCOMPARE(Count("MF_Write"), 0);
        QVERIFY(server.Passwords().empty());
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(en ? "the server asks for a password" : "服务器要求密码"),
                 qPrintable(messages_[0]));
        {
            PasswordAnswerer type("s3cret");
            Operate("cmdIDWrite");
            QCOMPARE(type.seen.size(), 1);
        }
        QCOMPARE(server.Passwords(), std::vector<std::string>{"s3cret"});
        QCOMPARE(Count("MF_Write"), 0);
        QVERIFY2(messages_.last().contains(en ? "refused the login" : "服务器拒绝登录"),
                 qPrintable(messages_.last()));
        QVERIFY(!SettingsFiles().contains("s3cret"));
    }

    // A server that accepts and never answers: the About box's count and the export wait for
    // the connect timeout on a thread of their own. Meanwhile the window serves its events and
    // ignores the same choice again; then it says the server's problem once.
    void silentServerLeavesTheWindowResponsive_data() {
        QTest::addColumn<bool>("about");
        QTest::addColumn<QString>("said");
        QTest::newRow("about") << true << "Register: server ";
        QTest::newRow("export") << false << "could not be exported";
    }
    void silentServerLeavesTheWindowResponsive() {
        QFETCH(bool, about);
        QFETCH(QString, said);
        const vorn::testing::SilentListener silent;
        const QString server = QString::fromStdString(silent.Uri());
        qputenv("VORN_REGISTER", server.toLocal8Bit());
        Open(Edition::English);
        const QString csv = folder_->filePath("silent.csv");
        auto choose = [&] {
            if (!about) {
                QTimer::singleShot(0, [csv] {
                    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    if (!dialog) return;
                    dialog->selectFile(csv);
                    static_cast<QDialog*>(dialog)->accept();
                });
            }
            Option(about ? OptionItem::About : OptionItem::ExportRegister)->trigger();
        };
        QElapsedTimer clock;
        clock.start();
        choose();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(window_->RegisterWorkBusy());
        bool served = false;
        QTimer::singleShot(50, [&] { served = true; });
        QTRY_VERIFY_WITH_TIMEOUT(served, 1000);
        QVERIFY(window_->RegisterWorkBusy());
        QVERIFY(messages_.isEmpty());
        if (about) choose();  // ignored while the first one runs
        QTRY_VERIFY_WITH_TIMEOUT(!window_->RegisterWorkBusy(), 30000);
        QVERIFY2(clock.elapsed() > 1000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(50);
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(said), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains("did not answer in time"), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains(server), qPrintable(messages_[0]));
        QVERIFY(!QFile::exists(csv));
        QVERIFY(!QApplication::overrideCursor());
    }

    // The job window reads and writes the register off the window's thread: against a server
    // that never answers it opens at once and goes on serving, Start waits for the look-up of
    // an unfinished job, and then the server's problem is said, once for the look-up and once
    // for the job that Start could not record.
    void seriesJobWindowOpensAtOnceWhileTheServerIsSilent() {
        const vorn::testing::SilentListener silent;
        qputenv("VORN_REGISTER", silent.Uri().c_str());
        Open(Edition::English);
        QElapsedTimer clock;
        clock.start();
        Option(OptionItem::SeriesJob)->trigger();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(Series()->isVisible());
        auto* start = InSeries<QPushButton>("cmdSeriesStart");
        QVERIFY(Series()->LookingForUnfinishedJob());
        QVERIFY(!start->isEnabled());
        bool served = false;
        QTimer::singleShot(50, [&] { served = true; });
        QTRY_VERIFY_WITH_TIMEOUT(served, 1000);
        QVERIFY(Series()->LookingForUnfinishedJob());
        QVERIFY(messages_.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->LookingForUnfinishedJob(), 30000);
        QVERIFY2(clock.elapsed() > 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains("to look for an unfinished job"), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains("did not answer in time"), qPrintable(messages_[0]));
        QVERIFY2(messages_[0].contains(QString::fromStdString(silent.Uri())),
                 qPrintable(messages_[0]));
        QVERIFY(questions_.isEmpty());
        QVERIFY(start->isEnabled());
        QVERIFY(!Series()->Running());

        // Start records the job on the reader's thread: the window goes on meanwhile, and the
        // job ends with the server's problem before the reader is asked for a tag.
        Type(InSeries<QLineEdit>("txtSeriesCount"), "3");
        clock.restart();
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(Series()->Running());
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->Running(), 30000);
        QVERIFY2(clock.elapsed() > 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(messages_.size(), 2);
        QVERIFY2(messages_[1].contains("did not answer in time"), qPrintable(messages_[1]));
        QVERIFY(questions_.isEmpty());  // no export offered: nothing was written
        QVERIFY(Journal().isEmpty());
        QVERIFY(start->isEnabled());
    }

    // The About box's count asks for the server's password from its own thread: the box is
    // shown on the window's thread, and what is typed reaches the server.
    void passwordIsAskedForTheAboutBoxCount() {
        vorn::testing::PasswordServer server;
        ChooseServerWithoutPasswordFile(server.Uri());
        Open(Edition::English);
        PasswordAnswerer type("s3cret");
        About();
        QCOMPARE(type.seen.size(), 1);
        QCOMPARE(server.Passwords(), std::vector<std::string>{"s3cret"});
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains("refused the login"), qPrintable(messages_[0]));
    }

    // The window closed while the About box's count waits for its password question, which
    // waits in turn for the window's thread: the window's end stops that wait instead of waiting
    // for it. Nothing is asked, nothing reaches the server, nothing is said afterwards.
    void closingWhileAWorkerWaitsForThePasswordEndsAtOnce() {
        vorn::testing::PasswordServer server;
        ChooseServerWithoutPasswordFile(server.Uri());
        Open(Edition::English);
        PasswordAnswerer type("s3cret");  // would answer the box, were it ever shown
        Option(OptionItem::About)->trigger();
        QVERIFY(window_->RegisterWorkBusy());
        // No events run meanwhile: the count's thread is refused the login and its question to
        // the window's thread stays queued.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        QElapsedTimer clock;
        clock.start();
        window_.reset();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100);  // the queued question and the count's result, dropped with the window
        QVERIFY(type.seen.isEmpty());
        QVERIFY(server.Passwords().empty());
        QVERIFY(messages_.isEmpty());
        QVERIFY(!QApplication::overrideCursor());
    }

    // On the real test server, as a desk whose password no file gives: asked once, then kept
    // for the run; the write is recorded with the saved desk name, and the export names the
    // server it came from.
    void serverRegisterAsksThePasswordOnce() {
        const auto testServer = vorn::testing::TestServer::Find();
        if (!testServer) QSKIP("no test server (VORN_TEST_POSTGRES)");
        const std::string database = testServer->NewDatabase();
        vorn::postgres::PostgresRegister::Initialise(testServer->Owner(database));
        const std::string login = testServer->NewLogin("vorn_desk");
        ChooseServerWithoutPasswordFile(testServer->WithoutPassword(login, database));
        QSettings settings("VORN", "VORN");
        settings.setValue(QString::fromUtf8(vorn::ui::kDeskSetting.data()), "Desk 7");
        settings.sync();
        const QString where =
            QString::fromStdString("postgresql://" + login + "@" + testServer->Value("PG_HOST") +
                                   ":" + testServer->Value("PG_PORT") + "/" + database);
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::English);
        {
            PasswordAnswerer cancel("");
            Operate("cmdIDWrite");
            QCOMPARE(cancel.seen.size(), 1);
            QVERIFY2(cancel.seen[0].prompt.contains(where), qPrintable(cancel.seen[0].prompt));
        }
        QCOMPARE(Count("MF_Write"), 0);
        QVERIFY2(messages_.last().contains("the server asks for a password"),
                 qPrintable(messages_.last()));
        PasswordAnswerer type(QString::fromStdString(testServer->DeskPassword()));
        Operate("cmdIDWrite");
        Type("txtIDB3B0", "2");
        Operate("cmdIDWrite");
        QCOMPARE(type.seen.size(), 1);
        QCOMPARE(Count("MF_Write"), 2);
        const QString csv = folder_->filePath("export.csv");
        ExportTo(csv);
        QCOMPARE(CsvColumn(CsvLines(csv), "desk"), (QStringList{"Desk 7", "Desk 7"}));
        QVERIFY2(messages_.last().contains("Register: server " + where),
                 qPrintable(messages_.last()));
        QCOMPARE(type.seen.size(), 1);  // the export's own connection shares the password
        QVERIFY(!SettingsFiles().contains(testServer->DeskPassword().c_str()));
    }

    // What another program or a damaged file left under "Site" is no site, never a site that
    // could not be typed.
    void storedSiteThatIsNotANameIsNoSite_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("title");
        QTest::newRow("blanks around") << QVariant(" Northgate\t") << "VORN V2 - Northgate";
        QTest::newRow("zero-width space")
            << QVariant(QString::fromUtf8("North\u200Bgate")) << "VORN V2";
        QTest::newRow("line break") << QVariant("North\ngate") << "VORN V2";
        QTest::newRow("41 characters") << QVariant(QString(41, 'x')) << "VORN V2";
        QTest::newRow("a list") << QVariant(QStringList{"North", "gate"}) << "VORN V2";
    }
    void storedSiteThatIsNotANameIsNoSite() {
        QFETCH(QVariant, stored);
        QFETCH(QString, title);
        QSettings("VORN", "VORN").setValue("Site", stored);
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::English);
        QCOMPARE(window_->windowTitle(), title);
        Operate("cmdIDWrite");
        const QString csv = folder_->filePath("export.csv");
        ExportTo(csv);
        QCOMPARE(CsvColumn(CsvLines(csv), "site"),
                 QStringList{title.section(" - ", 1)});  // recorded as the title shows it
    }

    // Duplicates are judged within a site: the same number in another site, or with no site,
    // is not asked about; in the same site it is.
    void duplicatesAreAskedAboutWithinTheSameSiteOnly_data() { windowIsLaidOutAsTheTable_data(); }
    void duplicatesAreAskedAboutWithinTheSameSiteOnly() {
        QFETCH(Edition, edition);
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(edition);
        Type("txtIDB3B0", "1201");
        ChooseSite("Northgate");
        Operate("cmdIDWrite");
        ChooseSite("Southgate");
        Operate("cmdIDWrite");
        ChooseSite("");
        Operate("cmdIDWrite");
        QVERIFY2(questions_.isEmpty(), qPrintable(questions_.join('\n')));
        QCOMPARE(Count("MF_Write"), 3);

        Open(edition);  // the site is remembered: none
        ChooseSite("Southgate");
        Type("txtIDB3B0", "1201");
        answerYes_ = false;
        Operate("cmdIDWrite");
        QCOMPARE(questions_.size(), 1);
        QCOMPARE(Count("MF_Write"), 3);  // No sends nothing
        answerYes_ = true;
        Operate("cmdIDWrite");
        QCOMPARE(questions_.size(), 2);
        QCOMPARE(Count("MF_Write"), 4);
        QVERIFY(messages_.isEmpty());

        const QString csv = folder_->filePath("export.csv");
        ExportTo(csv);
        const QStringList lines = CsvLines(csv);
        QCOMPARE(CsvColumn(lines, "site"),
                 (QStringList{"Northgate", "Southgate", "", "Southgate"}));
        QCOMPARE(CsvColumn(lines, "wg34"), QStringList(4, "0000001201"));
    }

    void duplicateQuestionIsARealBoxDefaultingToNo() {
        vorn::qtui::SetQuestionAnswerer({});  // the real box this time
        PutTag("T5577 00 00 00 00 00 unlocked");
        Open(Edition::English);
        Operate("cmdIDWrite");
        QString shown;
        QTimer answer;  // the question comes from the reader thread
        connect(&answer, &QTimer::timeout, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown = box->windowTitle() + "|" + box->defaultButton()->text();
            QTest::keyClick(box, Qt::Key_Return);  // the default answer
        });
        answer.start(20);
        Operate("cmdIDWrite");
        QCOMPARE(shown, QString("VORN V2|&No"));
        QCOMPARE(WrittenRecords().size(), 1);
    }

    // The job of five tags, as a person runs it: the settings come from the main window, each
    // tag laid on the reader gets the next number, the main window is kept out meanwhile, and
    // the end offers the job's export.
    void seriesJobWritesEachTagLaidOnTheReader_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("wg26");
        QTest::addColumn<QStringList>("typed");  // txtIDB4, then txtIDB3B0 or txtIDB2, txtIDB1B0
        QTest::addColumn<QString>("first");      // as the job window shows it
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("wg34");  // the export's numbers
        QTest::newRow("english WG34")
            << Edition::English << false << QStringList{"7", "0012345001"} << "0012345001"
            << "0012345005"
            << QStringList{"00 07 00 BC 5E A9", "00 07 00 BC 5E AA", "00 07 00 BC 5E AB",
                           "00 07 00 BC 5E AC", "00 07 00 BC 5E AD"}
            << QStringList{"0012345001", "0012345002", "0012345003", "0012345004", "0012345005"};
        QTest::newRow("chinese WG26")
            << Edition::Chinese << true << QStringList{"1", "188", "24910"} << "24910"
            << "188/24914"
            << QStringList{"00 01 00 BC 61 4E", "00 01 00 BC 61 4F", "00 01 00 BC 61 50",
                           "00 01 00 BC 61 51", "00 01 00 BC 61 52"}
            << QStringList{"0012345678", "0012345679", "0012345680", "0012345681", "0012345682"};
    }
    void seriesJobWritesEachTagLaidOnTheReader() {
        QFETCH(Edition, edition);
        QFETCH(bool, wg26);
        QFETCH(QStringList, typed);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, records);
        QFETCH(QStringList, wg34);
        const bool en = edition == Edition::English;
        PutTag("none");
        Open(edition);
        QVERIFY2(!Series(), "made when it is first asked for");
        if (wg26) Click("optIDWG26");
        Type("txtIDB4", typed[0]);
        if (wg26) {
            Type("txtIDB2", typed[1]);
            Type("txtIDB1B0", typed[2]);
        } else {
            Type("txtIDB3B0", typed[1]);
        }
        const QStringList allControls = EnabledControls();
        OpenSeriesJob();
        QVERIFY(questions_.isEmpty());  // no unfinished job to offer
        QVERIFY(InSeries<QRadioButton>(wg26 ? "optSeriesWG26" : "optSeriesWG34")->isChecked());
        QCOMPARE(InSeries<QLineEdit>("txtSeriesFirst")->text(), first);
        QCOMPARE(InSeries<QLineEdit>("txtSeriesVersion")->text(), typed[0]);
        QVERIFY(InSeries<QCheckBox>("chkSeriesVerify")->isChecked());
        Type(InSeries<QLineEdit>("txtSeriesCount"), "5");
        QVERIFY2(InSeries<QLabel>("lblSeriesLast")->text().endsWith(last),
                 qPrintable(InSeries<QLabel>("lblSeriesLast")->text()));

        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStart"), Qt::LeftButton);
        QVERIFY(Series()->Running());
        QCOMPARE(EnabledControls(), QStringList{});
        QVERIFY(!InSeries("grpSeriesSettings")->isEnabled());
        QVERIFY2(!QApplication::overrideCursor(), "the job window stays usable");
        vorn::SeriesSettings settings;
        settings.view = wg26 ? vorn::View::WG26 : vorn::View::WG34;
        settings.version = static_cast<std::uint8_t>(typed[0].toUInt());
        settings.facility = wg26 ? static_cast<std::uint8_t>(typed[1].toUInt()) : 0;
        settings.first = first.toUInt();
        settings.count = 5;
        const QString csv = folder_->filePath("job.csv");
        QTimer saveAs;
        SaveAsInNextDialog(saveAs, csv);
        for (std::uint32_t i = 0; i < 5; ++i) LayTagAndTakeItOff(edition, settings, i, 1 + i);
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->Running(), 20000);

        QCOMPARE(WrittenRecords(), records);
        const QString done = en ? "Done: 5 written, 0 failed, 0 skipped, in "
                                : "完成：写入 5 张，失败 0 张，跳过 0 个号，用时 ";
        QVERIFY2(Prompt().startsWith(done), qPrintable(Prompt()));
        QCOMPARE(Listed().first(), Prompt());
        QCOMPARE(Listed().size(), 6);
        QCOMPARE(InSeries<QLabel>("lblSeriesProgress")->text(), en ? "5 of 5" : "第 5 张，共 5 张");
        QCOMPARE(InSeries<QProgressBar>("barSeriesProgress")->value(),
                 InSeries<QProgressBar>("barSeriesProgress")->maximum());
        QCOMPARE(EnabledControls(), allControls);
        QVERIFY(InSeries("grpSeriesSettings")->isEnabled());

        // The offer to export, answered with a file: the job's rows only.
        QCOMPARE(questions_.size(), 1);
        QVERIFY2(questions_[0].contains("CSV"), qPrintable(questions_[0]));
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 20000);  // the export has its own thread
        QVERIFY2(messages_[0].contains(csv), qPrintable(messages_[0]));
        const QStringList lines = CsvLines(csv);
        QCOMPARE(lines.size(), 6);
        QStringList numbers;
        const QString job = lines[1].section(',', 3, 3);
        QVERIFY(!job.isEmpty());
        for (const QString& line : lines.mid(1)) {
            QCOMPARE(line.section(',', 3, 3), job);
            QCOMPARE(line.section(',', 6, 6), QString(wg26 ? "WG26" : "WG34"));
            QCOMPARE(line.section(',', 12, 12), QString("verified"));
            numbers << line.section(',', 8, 8);
        }
        QCOMPARE(numbers, wg34);
    }

    // A refused field starts nothing: the message names it, and neither the reader nor the
    // register is touched.
    void seriesJobWithARefusedFieldStartsNothing_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("wg26");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("english WG34 range wraps")
            << Edition::English << false << "txtSeriesFirst"
            << "4294967290"
            << "7"
            << "The last number would be 4294967296, past 4294967295";
        QTest::newRow("chinese WG26 range wraps") << Edition::Chinese << true << "txtSeriesFirst"
                                                  << "65530"
                                                  << "7"
                                                  << "最后一个号将是 65536，超过 65535";
        QTest::newRow("english no tags") << Edition::English << false << "txtSeriesFirst"
                                         << "1"
                                         << "0"
                                         << "How many tags \"0\" is not a whole number";
        QTest::newRow("chinese version") << Edition::Chinese << false << "txtSeriesVersion"
                                         << "256"
                                         << "5"
                                         << "版本或客户号“256”不是 0 至 255";
    }
    void seriesJobWithARefusedFieldStartsNothing() {
        QFETCH(Edition, edition);
        QFETCH(bool, wg26);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, count);
        QFETCH(QString, message);
        Open(edition);
        if (wg26) Click("optIDWG26");
        OpenSeriesJob();
        Type(InSeries<QLineEdit>(qPrintable(field)), text);
        Type(InSeries<QLineEdit>("txtSeriesCount"), count);
        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStart"), Qt::LeftButton);
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(message), qPrintable(messages_[0]));
        QVERIFY(!Series()->Running());
        QCOMPARE(EnabledControls().size(), 12);
        QVERIFY(InSeries("cmdSeriesStart")->isEnabled());
        QVERIFY(Journal().isEmpty());
        QVERIFY2(!QFile::exists(RegisterPath()), "no job recorded");
        // Shown as the fields are typed, too.
        QCOMPARE(InSeries<QLabel>("lblSeriesLast")->text(), messages_[0]);
    }

    void seriesJobPausedMakesNoReaderCallsUntilResumed() {
        PutTag("none");
        Open(Edition::English);
        OpenSeriesJob();
        Type(InSeries<QLineEdit>("txtSeriesCount"), "2");
        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Prompt().startsWith("Lay the next tag"), 20000);
        auto* pause = InSeries<QPushButton>("cmdSeriesPause");
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->text(), QString("Resume"));
        // Once it says so, the job waits for Resume.
        QTRY_COMPARE_WITH_TIMEOUT(Prompt(), QString("Paused: click Resume to go on"), 20000);
        const int calls = Journal().size();
        PutTag("T5577 00 00 00 FF 01 unlocked");
        bool waited = false;
        QObject scope;
        QTimer::singleShot(1000, &scope, [&waited] { waited = true; });  // 100 polls' time
        QTRY_VERIFY_WITH_TIMEOUT(waited, 20000);
        QCOMPARE(Journal().size(), calls);
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->text(), QString("Pause"));
        QTRY_COMPARE_WITH_TIMEOUT(ListedWritten(Edition::English), 1, 20000);
        QCOMPARE(WrittenRecords(), QStringList{"00 00 00 00 00 01"});
        answerYes_ = false;  // no export
        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->Running(), 20000);
        QVERIFY2(Prompt().startsWith("Stopped: 1 written"), qPrintable(Prompt()));
        QCOMPARE(WrittenRecords().size(), 1);
    }

    // Closing the job window, or the main window, stops the job between reader calls and keeps
    // it: the next time the job is offered at its next number.
    void seriesJobClosedMidwayIsOfferedAgain_data() { windowIsLaidOutAsTheTable_data(); }
    void seriesJobClosedMidwayIsOfferedAgain() {
        QFETCH(Edition, edition);
        PutTag("none");
        Open(edition);
        Type("txtIDB3B0", "101");
        OpenSeriesJob();
        Type(InSeries<QLineEdit>("txtSeriesCount"), "5");
        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStart"), Qt::LeftButton);
        vorn::SeriesSettings settings;
        settings.first = 101;
        settings.count = 5;
        LayTagAndTakeItOff(edition, settings, 0, 1);
        LayTagAndTakeItOff(edition, settings, 1, 2);
        QVERIFY(!Series()->close());
        QVERIFY(Series()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->isVisible(), 20000);
        QVERIFY(!Series()->Running());
        QCOMPARE(EnabledControls().size(), 12);
        QVERIFY2(questions_.isEmpty(), "no export offered when closing");

        Type("txtIDB3B0", "900");  // the job goes on with its own numbers
        OpenSeriesJob();
        QCOMPARE(questions_.size(), 1);
        for (const char* number : {"0000000101", "0000000105", "0000000103"}) {
            QVERIFY2(questions_[0].contains(number), qPrintable(questions_[0]));
        }
        QVERIFY(Series()->Running());
        QCOMPARE(InSeries<QLineEdit>("txtSeriesFirst")->text(), QString("0000000101"));
        LayTagAndTakeItOff(edition, settings, 2, 3);
        QCOMPARE(WrittenRecords(),
                 (QStringList{"00 00 00 00 00 65", "00 00 00 00 00 66", "00 00 00 00 00 67"}));

        QVERIFY(!window_->close());  // the main window
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 20000);
        QVERIFY(!Series()->isVisible());
        QCOMPARE(questions_.size(), 1);

        Open(edition);  // a restart
        answerYes_ = false;
        OpenSeriesJob();
        QCOMPARE(questions_.size(), 2);
        QVERIFY2(questions_[1].contains("0000000104"), qPrintable(questions_[1]));
        QVERIFY(!Series()->Running());  // No: a new job, from the main window
        QCOMPARE(InSeries<QLineEdit>("txtSeriesFirst")->text(), QString("0000000001"));
        QCOMPARE(WrittenRecords().size(), 3);
    }

    // The job's next number already in the register: a real question, whose default stops the
    // job; Yes skips to the next free number.
    void seriesJobAsksBeforeANumberOfTheRegister() {
        PutTag("T5577 00 00 00 FF 01 unlocked");
        Open(Edition::English);
        Type("txtIDB3B0", "201");
        Operate("cmdIDWrite");  // 201 is on a tag now
        PutTag("none");
        vorn::qtui::SetQuestionAnswerer({});  // the real box
        OpenSeriesJob();
        Type(InSeries<QLineEdit>("txtSeriesCount"), "2");
        QString shown;
        QTimer answer;  // the question comes from the reader thread
        connect(&answer, &QTimer::timeout, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown = box->windowTitle() + "|" + box->defaultButton()->text() + "|" + box->text();
            QTest::keyClick(box, Qt::Key_Return);  // the default answer
        });
        answer.start(20);
        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStart"), Qt::LeftButton);
        PutTag("T5577 00 00 00 FF 02 unlocked");
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->Running(), 20000);
        answer.stop();
        QVERIFY2(shown.startsWith("Series job|&No|The job's next number, 0000000201"),
                 qPrintable(shown));
        QVERIFY2(Prompt().startsWith("Stopped: 0 written"), qPrintable(Prompt()));
        QCOMPARE(WrittenRecords(), QStringList{"00 00 00 00 00 C9"});

        vorn::qtui::SetQuestionAnswerer([this](const QString& text) {
            questions_ << text;
            return !text.contains("CSV");  // skip, and no export
        });
        PutTag("none");
        QTest::mouseClick(InSeries<QPushButton>("cmdSeriesStart"), Qt::LeftButton);
        PutTag("T5577 00 00 00 FF 03 unlocked");
        QTRY_VERIFY_WITH_TIMEOUT(!Series()->Running(), 20000);
        QCOMPARE(questions_.size(), 2);
        QVERIFY2(questions_[0].contains("Skip to the next free number?"),
                 qPrintable(questions_[0]));
        QVERIFY2(Prompt().startsWith("Done: 1 written, 0 failed, 1 skipped"), qPrintable(Prompt()));
        QCOMPARE(WrittenRecords(), (QStringList{"00 00 00 00 00 C9", "00 00 00 00 00 CA"}));
    }
};

QTEST_MAIN(FrmRWQtTest)
#include "frm_rw_qt_test.moc"
