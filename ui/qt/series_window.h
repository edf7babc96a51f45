// The series job window: a batch of consecutive numbers written hands-free, one to each tag laid
// on the reader, on the main window's reader thread. The main window makes it when it is first
// asked for and owns it.
#pragma once

#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "background_work.h"
#include "series_driver.h"
#include "series_settings.h"
#include "series_words.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QTimer;
class QTreeWidget;

namespace vorn::qtui {

class SeriesWindow : public QWidget {
  public:
    // `running` is called on the window's thread when a job starts (true) and once it has
    // ended (false): the main window keeps its buttons disabled meanwhile.
    SeriesWindow(ui::Edition edition, ui::OperationDriver& operations, Register& reg,
                 std::function<void(bool running)> running, QWidget* parent);
    ~SeriesWindow() override;

    // Shows the window. Unless a job runs, the settings are taken from `texts` (the main
    // window's), after offering to continue this site's unfinished job.
    void Open(const ui::SeriesTexts& texts);
    bool Running() const { return driver_.Running(); }
    // Whether the window still looks for an unfinished job to offer; Start waits for it.
    bool LookingForUnfinishedJob() const { return jobLookUp_.Busy(); }
    // Stops the job between reader calls, kept to be continued, and closes the window then.
    void CloseWhenStopped();
    void SetPollInterval(std::chrono::milliseconds interval) { driver_.SetPollInterval(interval); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Question;  // the skip question, asked on this thread for the reader thread

    void CreateControls();
    void Fill(const ui::SeriesTexts& texts);
    ui::SeriesTexts Texts() const;
    void LookForUnfinishedJob(const std::string& site);
    void ContinueJob(const StoredJob& unfinished);
    void ShowLastNumber();
    void Start();
    void StartJob(const SeriesSettings& settings, std::optional<StoredJob> resume);
    void PauseOrResume();
    void ShowEvents();  // what the job said since the last time
    void ShowProgress(const SeriesProgress& progress);
    void ShowRow(const SeriesRow& row, const SeriesProgress& progress);
    void ShowRate(std::uint32_t remaining);
    void Finished(const SeriesResult& result);
    void ShowElapsed();
    void SetRunning(bool running);
    void ExportJob();
    bool AskSkip(const CardId& next, const EarlierWrite& earlier);  // on the reader thread

    ui::Edition edition_;
    Register& register_;
    std::function<void(bool)> running_;
    SeriesSettings settings_;  // of the job that runs or ran
    std::int64_t startedUtcMs_ = 0;
    ui::SeriesRate rate_;
    bool paused_ = false;
    bool closeWhenStopped_ = false;
    ui::BackgroundWork exportWork_;  // the export, on a thread of its own until it is said
    ui::BackgroundWork jobLookUp_;   // the look-up of an unfinished job, until it is offered

    QGroupBox* settingsBox_ = nullptr;
    QRadioButton* wg34_ = nullptr;
    QRadioButton* wg26_ = nullptr;
    QLineEdit* facility_ = nullptr;
    QLineEdit* version_ = nullptr;
    QLineEdit* first_ = nullptr;
    QLineEdit* count_ = nullptr;
    QLabel* last_ = nullptr;
    QRadioButton* t5577_ = nullptr;
    QRadioButton* em4305_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QLineEdit* site_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* rateText_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QTreeWidget* rows_ = nullptr;
    QTimer* clock_ = nullptr;

    std::mutex questionMutex_;
    std::shared_ptr<Question> question_;
    ui::SeriesDriver driver_;  // last: it waits for the job, which uses the above
};

}  // namespace vorn::qtui
