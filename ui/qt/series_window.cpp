/*
 * A window that sets up a series job from typed fields, starts, pauses and stops it through
 * driver_, and shows what the job reports. The job runs on the reader thread and reaches the
 * window in two ways: a queued ShowEvents call that drains the driver's events into the prompt,
 * progress, rate and row list, and AskSkip, which blocks the reader thread until the window's
 * thread answers a Question. Two background works run off the window's thread, each on a Register
 * connection of its own: the look-up of an unfinished job, which holds Start disabled, and the CSV
 * export. Each reports back through a queued call that first marks its work Done. Closing while a
 * job runs stops the job and leaves the close to Finished.
 */
#include "series_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "card_id_text.h"
#include "csv_export.h"
#include "frm_rw_qt.h"
#include "message_box.h"
#include "program.h"
#include "register_errors.h"
#include "register_messages.h"
#include "window_options.h"

namespace vorn::qtui {
namespace {

// The latest outcomes listed; older ones drop off, so that a long job keeps memory flat.
constexpr int kListedRows = 200;
// The progress bar's steps: a count can be larger than the bar's int.
constexpr int kBarSteps = 1000;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Picks the text for the edition: the Chinese one only for ui::Edition::Chinese, the English one
// for any other edition.
QString Say(ui::Edition edition, const char* english, const char* chinese) {
    return QString::fromUtf8(edition == ui::Edition::Chinese ? chinese : english);
}

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The number as the job counts it: 10 digits in WG34, facility/card in WG26.
QString NumberText(const CardId& id, View view) {
    const CardIdTexts texts = TextsOf(id);
    // For example, a WG26 view gives facility, a slash and card, while any other view gives the
    // single WG34 text.
    return Q(view == View::WG26 ? texts.wg26Facility + "/" + texts.wg26Card : texts.wg34);
}

// A caption of the main window, so that both windows call a thing by the same name.
QString MainCaption(std::string_view control, ui::Edition edition) {
    return Q(ui::FindControl(control).Caption(edition));
}

QString OptionCaption(ui::OptionItem item, ui::Edition edition) {
    // The "..." that marks a menu item as opening a dialog is removed, so the caption reads as a
    // plain title or label here.
    return Q(ui::FindOption(item).Caption(edition)).remove("...");
}

// The message for an error of the register or the reader: the same words as the main window's.
QString ErrorText(const std::exception& error, ui::Edition edition) {
    // A register error is wrapped as RegisterUnavailableError before its message is chosen; any
    // other exception is worded directly.
    if (const auto* cause = dynamic_cast<const RegisterError*>(&error)) {
        return Q(ui::ErrorMessage(RegisterUnavailableError(*cause), edition));
    }
    return Q(ui::ErrorMessage(error, edition));
}

}  // namespace

// One skip question handed from the reader thread to the window's thread; skip stays empty until
// an answer comes.
struct SeriesWindow::Question {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> skip;

    void Answer(bool answer) {
        std::lock_guard lock(mutex);
        // Only the first answer counts: if the closing window has already answered "stop", a later
        // answer from the dialog cannot override it, and the reverse holds too.
        if (!skip) skip = answer;
        answered.notify_all();
    }
};

SeriesWindow::SeriesWindow(ui::Edition edition, ui::OperationDriver& operations, Register& reg,
                           std::function<void(bool)> running, QWidget* parent)
    : QWidget(parent, Qt::Window),
      edition_(edition),
      register_(reg),
      running_(std::move(running)),
      driver_(
          operations, reg,
          [this] {
              // From the reader thread: shown on the window's thread.
              QMetaObject::invokeMethod(
                  this, [this] { ShowEvents(); }, Qt::QueuedConnection);
          },
          [this](const CardId& next, const EarlierWrite& earlier) {
              // Runs on the reader thread and blocks it until the window's thread answers.
              return AskSkip(next, earlier);
          }) {
    setObjectName("frmSeriesJob");
    setWindowTitle(OptionCaption(ui::OptionItem::SeriesJob, edition));
    QFont face = QApplication::font();  // the desktop's size, in a face with the edition's glyphs
    face.setFamily(FontFamilyFor(edition));
    setFont(face);
    CreateControls();
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, [this] { ShowElapsed(); });
    // Starts in the idle state: settings editable, Pause and Stop disabled.
    SetRunning(false);
}

SeriesWindow::~SeriesWindow() {
    // The job is kept for later; a question still open for it counts as "stop", so that the
    // reader thread is not left waiting for a window that is gone.
    driver_.Stop(true);
    {
        std::lock_guard lock(questionMutex_);
        // The answer wakes the reader thread that waits in AskSkip; the lock keeps AskSkip from
        // clearing question_ in the meantime.
        if (question_) question_->Answer(false);
    }
    // The export's queued reply, which would restore the cursor, never runs once the window is
    // gone, so the cursor is restored here.
    if (exportWork_.Busy()) QApplication::restoreOverrideCursor();
    exportWork_.Wait();
    jobLookUp_.Wait();
}

void SeriesWindow::CreateControls() {
    const ui::Edition e = edition_;
    auto* layout = new QVBoxLayout(this);

    settingsBox_ = new QGroupBox(Say(e, "Settings", "设置"), this);
    settingsBox_->setObjectName("grpSeriesSettings");
    auto* form = new QFormLayout(settingsBox_);
    // Sets the object name and hands back the same widget, so a control can be created, named and
    // stored in one expression.
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(name);
        return widget;
    };
    const auto edit = [&](const char* name, const QString& accessible) {
        auto* box = named(new QLineEdit(settingsBox_), name);
        box->setMaxLength(ui::kTextBoxMaxLength);
        box->setAccessibleName(accessible);
        return box;
    };

    // Each pair of option buttons in a box of its own: exclusive within it, one Tab stop.
    const auto pair = [&](QRadioButton*& left, QRadioButton*& right, const char* leftName,
                          const char* rightName, const char* leftCaption,
                          const char* rightCaption) {
        // Qt radio buttons are exclusive among siblings of the same parent, so each pair gets its
        // own QWidget and the two pairs do not clear each other.
        auto* box = new QWidget(settingsBox_);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        left = named(new QRadioButton(MainCaption(leftCaption, e), box), leftName);
        right = named(new QRadioButton(MainCaption(rightCaption, e), box), rightName);
        row->addWidget(left);
        row->addWidget(right);
        return box;
    };
    const QString facilityCaption = Say(e, "Facility code", "设施码");
    facility_ = edit("txtSeriesFacility", facilityCaption);
    // Widths come from sample digit strings in the window's font, so the boxes scale with the font
    // size rather than using fixed pixels.
    facility_->setMaximumWidth(fontMetrics().horizontalAdvance("0000000"));
    auto* viewRow = new QHBoxLayout;
    viewRow->addWidget(
        pair(wg34_, wg26_, "optSeriesWG34", "optSeriesWG26", "optIDWG34", "optIDWG26"));
    viewRow->addSpacing(fontMetrics().horizontalAdvance("00"));
    viewRow->addWidget(named(new QLabel(facilityCaption, settingsBox_), "lblSeriesFacility"));
    viewRow->addWidget(facility_);
    viewRow->addStretch();
    form->addRow(Say(e, "View", "号码格式"), viewRow);
    // The facility code counts only in the WG26 view, so its box is enabled only then, and the
    // last number is shown again in the new view.
    connect(wg26_, &QRadioButton::toggled, this, [this](bool on) {
        facility_->setEnabled(on);
        ShowLastNumber();
    });

    const QString versionCaption = Say(e, "Version or customer byte", "版本或客户号");
    version_ = edit("txtSeriesVersion", versionCaption);
    version_->setMaximumWidth(fontMetrics().horizontalAdvance("0000000"));
    form->addRow(versionCaption, version_);

    const QString firstCaption = Say(e, "First number", "起始号");
    first_ = edit("txtSeriesFirst", firstCaption);
    first_->setMaximumWidth(fontMetrics().horizontalAdvance("000000000000000"));
    form->addRow(firstCaption, first_);

    const QString countCaption = Say(e, "How many tags", "张数");
    count_ = edit("txtSeriesCount", countCaption);
    count_->setMaximumWidth(fontMetrics().horizontalAdvance("000000000000000"));
    last_ = named(new QLabel(settingsBox_), "lblSeriesLast");
    last_->setWordWrap(true);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(count_);
    countRow->addWidget(last_, 1);
    form->addRow(countCaption, countRow);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(
        pair(t5577_, em4305_, "optSeriesT5577", "optSeriesEM4305", "optIDT5577", "optIDEM4305"));
    typeRow->addStretch();
    form->addRow(Say(e, "Tag type", "卡类型"), typeRow);

    lock_ =
        named(new QCheckBox(Say(e, "Lock each tag", "写后锁卡"), settingsBox_), "chkSeriesLock");
    verify_ = named(new QCheckBox(OptionCaption(ui::OptionItem::VerifyEachWrite, e), settingsBox_),
                    "chkSeriesVerify");
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(lock_);
    checkRow->addWidget(verify_);
    checkRow->addStretch();
    form->addRow(QString(), checkRow);

    const QString siteCaption = OptionCaption(ui::OptionItem::Site, e);
    site_ = edit("txtSeriesSite", siteCaption);
    form->addRow(siteCaption, site_);
    layout->addWidget(settingsBox_);

    // Any change to a field that takes part in the number updates the last-number label as the
    // user types.
    for (QLineEdit* box : {facility_, version_, first_, count_}) {
        connect(box, &QLineEdit::textChanged, this, [this] { ShowLastNumber(); });
    }

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& caption, const char* name) {
        auto* b = named(new QPushButton(caption, this), name);
        // Without auto-default, Enter in a text box does not press Start or another button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    start_ = button(Say(e, "Start", "开始"), "cmdSeriesStart");
    pause_ = button(Say(e, "Pause", "暂停"), "cmdSeriesPause");
    stop_ = button(Say(e, "Stop", "停止"), "cmdSeriesStop");
    buttons->addStretch();
    export_ = button(Say(e, "Export the job...", "导出本批..."), "cmdSeriesExport");
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(pause_, &QPushButton::clicked, this, [this] { PauseOrResume(); });
    // A plain Stop, unlike the Stop(true) used when closing.
    connect(stop_, &QPushButton::clicked, this, [this] { driver_.Stop(); });
    connect(export_, &QPushButton::clicked, this, [this] { ExportJob(); });

    // What to do now, readable from an arm's length away at the reader.
    prompt_ = named(new QLabel(this), "lblSeriesPrompt");
    QFont large = font();
    // For example, a 9-point font becomes 14.4 points, bold.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    prompt_->setFont(large);
    prompt_->setWordWrap(true);
    // Room for two wrapped lines, so the layout does not jump when a prompt wraps.
    prompt_->setMinimumHeight(QFontMetrics(large).lineSpacing() * 2 + 8);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    prompt_->setText(Say(e, "Type how many tags, then click Start", "填好张数后点“开始”"));
    layout->addWidget(prompt_);

    auto* progressRow = new QHBoxLayout;
    progressText_ = named(new QLabel(this), "lblSeriesProgress");
    progressBar_ = named(new QProgressBar(this), "barSeriesProgress");
    progressBar_->setRange(0, kBarSteps);
    progressBar_->setValue(0);
    progressRow->addWidget(progressText_);
    progressRow->addWidget(progressBar_, 1);
    layout->addLayout(progressRow);
    auto* rateRow = new QHBoxLayout;
    rateText_ = named(new QLabel(this), "lblSeriesRate");
    elapsed_ = named(new QLabel(this), "lblSeriesElapsed");
    rateRow->addWidget(rateText_, 1);
    rateRow->addWidget(elapsed_);
    layout->addLayout(rateRow);

    auto* help = named(new QLabel(Q(ui::SeriesHelpLine(e)), this), "lblSeriesHelp");
    help->setWordWrap(true);
    help->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(help);

    rows_ = named(new QTreeWidget(this), "lstSeriesRows");
    rows_->setRootIsDecorated(false);
    rows_->setUniformRowHeights(true);
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    rows_->setHeaderLabels({Say(e, "Time", "时间"), MainCaption("optIDWG34", e),
                            MainCaption("optIDWG26", e), Say(e, "Outcome", "结果")});
    const QFontMetrics metrics(rows_->font());
    // Each column fits its widest sample text plus 24 pixels of margin; the outcome column takes
    // whatever is left.
    rows_->setColumnWidth(0, metrics.horizontalAdvance("00:00:00") + 24);
    rows_->setColumnWidth(1, metrics.horizontalAdvance("0000000000") + 24);
    rows_->setColumnWidth(2, metrics.horizontalAdvance("000/00000") + 24);
    layout->addWidget(rows_, 1);

    const QList<QWidget*> order{wg34_,  wg26_,   facility_, version_, first_, count_,
                                t5577_, em4305_, lock_,     verify_,  site_,  start_,
                                pause_, stop_,   export_,   rows_};
    // Chains each control to the next, so Tab follows the form from top to bottom and then goes to
    // the buttons and the list.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
    resize(QSize(640, 660).expandedTo(sizeHint()));
}

void SeriesWindow::Open(const ui::SeriesTexts& texts) {
    // show() alone does not bring an already visible window to the front.
    if (isVisible()) {  // behind the main window, say
        raise();
        activateWindow();
    }
    show();
    // A running job keeps its own settings; the main window's texts are not applied over them.
    if (driver_.Running()) return;
    Fill(texts);
    LookForUnfinishedJob(texts.site);
}

// An interrupted job of this site, at this desk, is offered before a new one: its numbers up
// to its next free one may be on tags already. It is looked up with a connection of its own
// (the register's is the reader thread's), off the window's thread, as a server that is away
// takes seconds to fail; Start waits for it.
void SeriesWindow::LookForUnfinishedJob(const std::string& site) {
    // A second look-up is not started while one is still pending.
    if (jobLookUp_.Busy()) return;
    std::shared_ptr<Register> source;
    try {
        // Opened on this thread, so a failure to open is reported right away and nothing is
        // started.
        source = register_.OpenAnother();
    } catch (const std::exception& error) {
        ShowError(this, ErrorText(error, edition_));
        return;
    }
    const ui::Edition edition = edition_;
    // Start is held off until the reply arrives, so a new job cannot begin before an unfinished
    // one has been offered.
    start_->setEnabled(false);
    // Captures only values and the shared connection; the widgets are touched only in the queued
    // reply.
    jobLookUp_.Start([this, source, site, edition] {
        std::optional<StoredJob> job;
        std::optional<std::string> question;
        QString failed;
        try {
            job = source->UnfinishedJob(site);
            if (job) question = ui::ContinueQuestion(*job, edition);
        } catch (const std::exception& error) {
            failed = Q(ui::JobLookUpFailedMessage(error, edition));
        }
        // Queued: the window's end waits for this thread first, so `this` is still there.
        QMetaObject::invokeMethod(
            this,
            [this, job, question, failed] {
                jobLookUp_.Done();
                // A job may have started while the look-up ran; then Start stays disabled and
                // nothing is offered.
                if (driver_.Running()) return;
                start_->setEnabled(true);
                if (!isVisible()) return;  // a closed window asks nothing more
                if (!failed.isEmpty()) {
                    ShowError(this, failed);
                } else if (job && question && AskYesNo(this, Q(*question))) {
                    ContinueJob(*job);
                }
            },
            Qt::QueuedConnection);
    });
}

void SeriesWindow::ContinueJob(const StoredJob& unfinished) {
    const SeriesSettings& s = unfinished.settings;
    ui::SeriesTexts stored;
    stored.view = s.view;
    // In 3 digits, as the main window shows them.
    stored.version = QString("%1").arg(s.version, 3, 10, QChar('0')).toStdString();
    stored.facility = QString("%1").arg(s.facility, 3, 10, QChar('0')).toStdString();
    // The first number is taken from index 0 of the stored series, in the form that belongs to the
    // stored view.
    const CardIdTexts first = TextsOf(SeriesId(s, 0));
    stored.first = s.view == View::WG26 ? first.wg26Card : first.wg34;
    stored.count = std::to_string(s.count);
    stored.tagType = s.tagType;
    stored.locked = s.locked;
    stored.verify = s.verify;
    stored.site = s.site;
    Fill(stored);
    // Fills the fields first, so the window shows the settings of the job that resumes.
    StartJob(s, unfinished);
}

void SeriesWindow::Fill(const ui::SeriesTexts& texts) {
    (texts.view == View::WG26 ? wg26_ : wg34_)->setChecked(true);
    facility_->setEnabled(texts.view == View::WG26);
    facility_->setText(Q(texts.facility));
    version_->setText(Q(texts.version));
    first_->setText(Q(texts.first));
    // The main window has no count: the last one typed stays.
    if (!texts.count.empty()) count_->setText(Q(texts.count));
    (texts.tagType == TagType::EM4305 ? em4305_ : t5577_)->setChecked(true);
    lock_->setChecked(texts.locked);
    verify_->setChecked(texts.verify);
    site_->setText(Q(texts.site));
    ShowLastNumber();
}

ui::SeriesTexts SeriesWindow::Texts() const {
    ui::SeriesTexts texts;
    texts.view = wg26_->isChecked() ? View::WG26 : View::WG34;
    texts.version = version_->text().toStdString();
    texts.facility = facility_->text().toStdString();
    texts.first = first_->text().toStdString();
    texts.count = count_->text().toStdString();
    texts.tagType = em4305_->isChecked() ? TagType::EM4305 : TagType::T5577;
    texts.locked = lock_->isChecked();
    texts.verify = verify_->isChecked();
    // Only the site is trimmed; the number fields go to CheckSeriesTexts exactly as typed.
    texts.site = site_->text().trimmed().toStdString();
    return texts;
}

// The last number as the fields are typed, or why they cannot be a job yet.
void SeriesWindow::ShowLastNumber() {
    const ui::SeriesTexts texts = Texts();
    // While either field is empty the label stays blank, instead of showing an error before the
    // user has finished typing.
    if (texts.first.empty() || texts.count.empty()) {
        last_->clear();
        return;
    }
    SeriesSettings settings;
    if (const auto problem = ui::CheckSeriesTexts(texts, edition_, settings)) {
        last_->setText(Q(problem->message));
        return;
    }
    // The last number is the id at index count - 1 of the series: for a count of 5 it is the one
    // at index 4.
    last_->setText(Say(edition_, "Last number: ", "最后一个号：") +
                   NumberText(SeriesId(settings, settings.count - 1), settings.view));
}

void SeriesWindow::Start() {
    // Does nothing while a job runs or while the unfinished-job look-up is still pending.
    if (driver_.Running() || jobLookUp_.Busy()) return;
    SeriesSettings settings;
    if (const auto problem = ui::CheckSeriesTexts(Texts(), edition_, settings)) {
        ShowError(this, Q(problem->message));
        using Field = ui::SeriesTextProblem::Field;
        // The field the problem names gets the focus with its text selected; a problem naming any
        // other field lands on the count box.
        QLineEdit* field = problem->field == Field::Version    ? version_
                           : problem->field == Field::Facility ? facility_
                           : problem->field == Field::First    ? first_
                           : problem->field == Field::Site     ? site_
                                                               : count_;
        field->setFocus();
        field->selectAll();
        return;
    }
    StartJob(settings, std::nullopt);
}

void SeriesWindow::StartJob(const SeriesSettings& settings, std::optional<StoredJob> resume) {
    // A resumed job counts on from its stored next index, and a new one counts from 0.
    const std::uint32_t from = resume ? resume->next : 0;
    bool started = false;
    try {
        started = driver_.Start(settings, std::move(resume));
    } catch (const std::exception& error) {
        ShowError(this, ErrorText(error, edition_));
        return;
    }
    // false means the reader is busy with something else; nothing has started, so the window's
    // state is left as it was.
    if (!started) {
        ShowError(this, Say(edition_,
                            "The reader is busy with the main window's read or write: start the "
                            "job again in a moment.",
                            "读卡器正在执行主窗口的读写：请稍后再开始。"));
        return;
    }
    // The window's job state is reset only after the driver has accepted the job, so a failed
    // start leaves the last job's display alone.
    settings_ = settings;
    startedUtcMs_ = NowUtcMs();
    rate_ = {};
    paused_ = false;
    rows_->clear();
    SeriesProgress progress;
    progress.next = from;
    ShowProgress(progress);
    ShowRate(0);
    ShowElapsed();
    clock_->start();
    SetRunning(true);
    // Called last, once the window shows the job as running, so the main window disables its
    // buttons only for a job that actually started.
    running_(true);
}

void SeriesWindow::PauseOrResume() {
    if (!driver_.Running()) return;
    if (paused_) {
        driver_.Resume();
    } else {
        driver_.Pause();
    }
    paused_ = !paused_;
    pause_->setText(paused_ ? Say(edition_, "Resume", "继续") : Say(edition_, "Pause", "暂停"));
}

void SeriesWindow::ShowEvents() {
    // Drains every event queued since the last call; a queued call that finds nothing left does
    // nothing.
    for (const ui::SeriesEvent& event : driver_.Drain()) {
        switch (event.kind) {
            case ui::SeriesEvent::Kind::Prompt:
                // A nonzero start time from the job replaces the one set in StartJob, so the
                // elapsed time follows the job's own start.
                if (event.progress.startedUtcMs) startedUtcMs_ = event.progress.startedUtcMs;
                prompt_->setText(Q(
                    ui::PromptText(event.prompt, event.progress, event.next, settings_, edition_)));
                ShowProgress(event.progress);
                // The job pauses itself when a tag refused it three times.
                if (event.prompt == SeriesPrompt::SetAside && !paused_) {
                    paused_ = true;
                    pause_->setText(Say(edition_, "Resume", "继续"));
                }
                break;
            case ui::SeriesEvent::Kind::Row:
                ShowRow(event.row, event.progress);
                ShowProgress(event.progress);
                break;
            case ui::SeriesEvent::Kind::Finished:
                Finished(event.result);
                break;
        }
    }
}

void SeriesWindow::ShowProgress(const SeriesProgress& progress) {
    progressText_->setText(Q(ui::ProgressText(progress, settings_, edition_)));
    const std::uint64_t count = settings_.count ? settings_.count : 1;
    // Scales next to the bar's 1000 steps in 64 bits: next 250 of a count of 1000 gives 250 steps.
    // A count of 0 is treated as 1, so there is no division by zero.
    progressBar_->setValue(static_cast<int>(std::uint64_t{progress.next} * kBarSteps / count));
}

void SeriesWindow::ShowRow(const SeriesRow& row, const SeriesProgress& progress) {
    const CardIdTexts texts = TextsOf(row.id);
    // Takes 8 characters from offset 11 of the local time text, the hh:mm:ss part of an ISO
    // date-time, to fit the Time column.
    auto* item = new QTreeWidgetItem(QStringList{
        Q(IsoLocalTime(row.timeUtcMs).substr(11, 8)), Q(texts.wg34),
        Q(texts.wg26Facility + "/" + texts.wg26Card), Q(ui::RowOutcomeText(row, edition_))});
    // The newest row goes on top, and rows beyond kListedRows are deleted from the bottom.
    rows_->insertTopLevelItem(0, item);
    while (rows_->topLevelItemCount() > kListedRows) {
        delete rows_->takeTopLevelItem(rows_->topLevelItemCount() - 1);
    }
    // Only written tags feed the rate; other outcomes are listed but do not count toward it.
    if (row.outcome != SeriesOutcome::Written) return;
    rate_.Written(row.timeUtcMs);
    // Tags left: for a count of 500 with next at 120, 380 are left. min() keeps the result at 0
    // rather than wrapping if next passes the count.
    ShowRate(settings_.count - std::min(settings_.count, progress.next));
}

// Tags per minute over the last ten, and the time left at that pace while any is.
void SeriesWindow::ShowRate(std::uint32_t remaining) {
    // With no rate yet, the label stays empty rather than showing a zero pace.
    const auto perMinute = rate_.PerMinute();
    if (!perMinute) {
        rateText_->clear();
        return;
    }
    char rate[32];
    // One decimal place, formatted as text outside Qt and then placed into the translated
    // sentence.
    std::snprintf(rate, sizeof rate, "%.1f", *perMinute);
    const auto left = rate_.LeftMs(remaining);
    rateText_->setText(
        remaining && left
            ? Say(edition_, "%1 tags per minute, %2 left", "每分钟 %1 张，还需 %2")
                  .arg(QString::fromLatin1(rate), Q(ui::DurationText(*left)))
            : Say(edition_, "%1 tags per minute", "每分钟 %1 张").arg(QString::fromLatin1(rate)));
}

void SeriesWindow::Finished(const SeriesResult& result) {
    clock_->stop();
    // The elapsed time is frozen at the moment the job ended, since the clock is stopped.
    const std::int64_t end = NowUtcMs();
    elapsed_->setText(
        Say(edition_, "Elapsed %1", "已用 %1").arg(Q(ui::DurationText(end - startedUtcMs_))));
    ShowProgress(result.progress);
    ShowRate(0);  // nothing is left of a job that ended
    const QString summary = Q(ui::SummaryText(result.progress, end, result.state, edition_));
    prompt_->setText(summary);
    auto* item = new QTreeWidgetItem(QStringList{summary});
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);
    // The summary is placed on top of the list, spanning all columns in bold, so it stands apart
    // from the tag rows.
    rows_->insertTopLevelItem(0, item);
    item->setFirstColumnSpanned(true);
    paused_ = false;
    pause_->setText(Say(edition_, "Pause", "暂停"));
    SetRunning(false);
    // A job that ended on an error carries it as an exception_ptr; rethrowing it lets the same
    // wording as elsewhere be chosen.
    if (result.fault) {
        try {
            std::rethrow_exception(result.fault->error);
        } catch (const std::exception& error) {
            ShowError(this, ErrorText(error, edition_));
        }
    }
    // The flag is cleared before close(), so that closeEvent, which now sees no running job,
    // closes the window for real.
    const bool closing = closeWhenStopped_;
    closeWhenStopped_ = false;
    if (closing) close();
    running_(false);
    // Export is offered only when the window stays open and the job wrote to or failed on at least
    // one tag.
    if (!closing && result.progress.written + result.progress.failed > 0 &&
        AskYesNo(this, Say(edition_, "Export this job's records to a CSV file?",
                           "把本批的记录导出为 CSV 文件吗？"))) {
        ExportJob();
    }
}

void SeriesWindow::ShowElapsed() {
    elapsed_->setText(Say(edition_, "Elapsed %1", "已用 %1")
                          .arg(Q(ui::DurationText(NowUtcMs() - startedUtcMs_))));
}

void SeriesWindow::SetRunning(bool running) {
    settingsBox_->setEnabled(!running);
    start_->setEnabled(!running);
    pause_->setEnabled(running);
    stop_->setEnabled(running);
    // Export is enabled only when no job runs and a job id exists, that is, when Job() is nonzero.
    export_->setEnabled(!running && driver_.Job() != 0);
}

// A connection of its own, like the main window's export, on a thread of its own: a server
// that is away takes seconds to fail.
void SeriesWindow::ExportJob() {
    // Declines while a job runs, before any job exists, or while an earlier export is still in
    // progress.
    if (driver_.Running() || driver_.Job() == 0 || exportWork_.Busy()) return;
    QFileDialog dialog(this, Say(edition_, "Export the job", "导出本批"));
    dialog.setObjectName("vornExportDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(Say(edition_, "CSV files (*.csv)", "CSV 文件 (*.csv)"));
    dialog.setDefaultSuffix("csv");
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The default file name carries the job id, for example vorn-job-42.csv for job 42.
    dialog.selectFile(QString("vorn-job-%1.csv").arg(driver_.Job()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string file = dialog.selectedFiles().first().toStdString();
    std::shared_ptr<Register> source = register_.OpenAnother();
    const std::int64_t job = driver_.Job();
    const ui::Edition edition = edition_;
    // The wait cursor stays until the queued reply, or the destructor if the window goes first,
    // restores it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    exportWork_.Start([this, source, file, job, edition] {
        QString text;
        bool done = false;
        try {
            const std::int64_t records =
                vorn::ExportRegister(*source, ui::PathFromUtf8(file), SystemUtcOffset, job);
            text = Q(ui::ExportDoneMessage(records, file, source->Where(), edition));
            done = true;
        } catch (const std::exception& error) {
            text = Q(ui::ExportFailedMessage(error, edition));
        }
        // Queued: the window's end waits for this thread first, so `this` is still there.
        QMetaObject::invokeMethod(
            this,
            [this, text, done] {
                // Marked Done first, so a new export can start even if the window is closed and
                // nothing is shown.
                exportWork_.Done();
                QApplication::restoreOverrideCursor();
                if (!isVisible()) return;  // a closed window says nothing more
                done ? ShowInformation(this, text) : ShowError(this, text);
            },
            Qt::QueuedConnection);
    });
}

void SeriesWindow::CloseWhenStopped() {
    if (!driver_.Running()) {
        close();
        return;
    }
    // The window closes later, in Finished, once the driver reports that the stopped job has
    // ended.
    closeWhenStopped_ = true;
    driver_.Stop(true);
}

// Closing waits for the job to stop between reader calls; it is kept to be continued.
void SeriesWindow::closeEvent(QCloseEvent* event) {
    // While a job runs, the close is refused for now and handed to CloseWhenStopped, which closes
    // once the job has stopped.
    if (driver_.Running()) {
        CloseWhenStopped();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool SeriesWindow::AskSkip(const CardId& next, const EarlierWrite& earlier) {
    // Shared, so the queued dialog call can still use the question after AskSkip has returned.
    auto question = std::make_shared<Question>();
    {
        std::lock_guard lock(questionMutex_);
        // Registered so that the destructor can answer "stop" if the window closes while the
        // question is open.
        question_ = question;
    }
    QMetaObject::invokeMethod(
        this,
        [this, question, next, earlier] {
            question->Answer(AskYesNo(this, Q(ui::SkipQuestion(next, earlier, edition_))));
        },
        Qt::QueuedConnection);
    std::unique_lock lock(question->mutex);
    // The reader thread waits here until either the dialog or the destructor has given an answer.
    question->answered.wait(lock, [&] { return question->skip.has_value(); });
    const bool skip = *question->skip;
    lock.unlock();
    // Cleared under the window's lock, so the destructor never answers a question that is already
    // done with.
    std::lock_guard clear(questionMutex_);
    question_.reset();
    return skip;
}

}  // namespace vorn::qtui
