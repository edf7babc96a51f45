// The series job window: a batch of consecutive numbers written hands-free, one to each tag laid
// on the reader, on the main window's reader thread. A top-level window owned by the main window,
// made when first opened.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frm_rw_layout.h"
#include "operation_driver.h"
#include "register.h"
#include "register_work.h"
#include "series_driver.h"
#include "series_settings.h"
#include "series_words.h"

namespace vorn::win32 {

// What the job window needs of the main window.
class SeriesHost {
  public:
    virtual HWND HostWindow() const = 0;
    virtual ui::OperationDriver& Operations() = 0;
    // The main window's writes' connection: the job uses it on the reader thread.
    virtual vorn::Register& Register() = 0;
    // The job's settings as the main window shows them now, with the window's site.
    virtual ui::SeriesTexts SeriesTextsNow() const = 0;
    // A job started or ended; the main window keeps its buttons disabled meanwhile.
    virtual void SeriesRunning(bool running) = 0;

  protected:
    ~SeriesHost() = default;
};

enum class SeriesControlKind {
    Group,
    Label,
    TextBox,
    OptionButton,
    CheckBox,
    Button,
    Progress,
    List
};

// The job window's controls, in creation and tab order; the tests find them by name.
struct SeriesControlRow {
    std::string_view name;
    SeriesControlKind kind;
    int left, top, width, height;  // twips
    std::string_view englishCaption;
    std::string_view chineseCaption;
    std::string_view Caption(ui::Edition edition) const {
        return edition == ui::Edition::Chinese ? chineseCaption : englishCaption;
    }
};
std::span<const SeriesControlRow> SeriesWindowControls();
int SeriesControlId(std::string_view name);
inline constexpr wchar_t kSeriesWindowClass[] = L"VornSeriesJob";

class SeriesWindow {
  public:
    SeriesWindow(ui::Edition edition, SeriesHost& host);
    ~SeriesWindow();
    SeriesWindow(const SeriesWindow&) = delete;
    SeriesWindow& operator=(const SeriesWindow&) = delete;

    // Makes the window (or brings it to the front) with the main window's settings, and offers
    // to continue an unfinished job of the site.
    void Open();
    HWND handle() const { return window_; }
    bool Running() const { return driver_.Running(); }
    // The main window closes: the job stops between reader calls, kept to be continued.
    void StopForClose();

  private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls(HINSTANCE instance, UINT dpi);
    void Layout(UINT dpi);
    void MakeFonts(UINT dpi);
    HWND Control(std::string_view name) const;
    std::string Text(std::string_view name) const;
    void SetText(std::string_view name, const std::string& text);
    bool Checked(std::string_view name) const;
    void Check(std::string_view name, bool on);

    void Fill(const ui::SeriesTexts& texts);
    ui::SeriesTexts Texts() const;
    void LookForUnfinishedJob();
    void OfferToContinue(const std::optional<StoredJob>& job,
                         const std::optional<std::string>& question);
    void ShowLastNumber();
    void Start();
    void PauseOrResume();
    void Stop();
    void EnableSettings(bool enable);
    void ShowPaused(bool paused);
    void Drain();
    void ShowProgress(const SeriesProgress& progress);
    void AddRow(const SeriesRow& row);
    void ShowElapsed();
    void Finished(const SeriesResult& result);
    void OfferExport();
    bool AskSkip(const CardId& next, const EarlierWrite& earlier);
    int Ask(const std::string& text, UINT flags);

    ui::Edition edition_;
    SeriesHost& host_;
    HWND window_ = nullptr;
    std::atomic<HWND> notifyWindow_ = nullptr;  // read by the reader thread
    std::map<std::string, HWND, std::less<>> controls_;
    HFONT font_ = nullptr;
    HFONT promptFont_ = nullptr;
    HWND focusBeforeDeactivation_ = nullptr;
    bool closeWhenStopped_ = false;
    bool paused_ = false;
    std::string promptBeforePause_;
    std::optional<StoredJob> resume_;
    bool resumed_ = false;  // the job that runs was continued: it has rows from before
    SeriesSettings settings_;
    SeriesProgress progress_;
    ui::SeriesRate rate_;
    RegisterWork exportWork_;  // the export, on a thread of its own until it is said
    RegisterWork jobLookUp_;   // the look-up of an unfinished job, until it is offered
    ui::SeriesDriver driver_;  // last: its end stops the job and waits for it
};

}  // namespace vorn::win32
