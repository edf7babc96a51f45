// frmRW as a native Win32 window, built from the shared window table.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_operations.h"
#include "frm_rw_layout.h"
#include "labels.h"
#include "operation_driver.h"
#include "register.h"
#include "register_choice.h"
#include "register_work.h"
#include "replaceable_register.h"
#include "series_window.h"
#include "window_options.h"

namespace vorn::win32 {

class FrmRW : public CardWindow, private SeriesHost {
  public:
    FrmRW(ui::Edition edition, ReaderLibrary& library);
    ~FrmRW() override;
    FrmRW(const FrmRW&) = delete;
    FrmRW& operator=(const FrmRW&) = delete;

    // Creates and shows the window; false if Windows refused.
    bool Create(HINSTANCE instance, int show);
    HWND handle() const { return window_; }
    HWND Control(std::string_view name) const;
    // The series job window, when it is open: the message loop serves its dialog keys too.
    HWND SeriesHandle() const { return series_ ? series_->handle() : nullptr; }

    std::string Text(TextBox box) const override;
    void SetText(TextBox box, std::string_view text) override;
    bool Value(Toggle toggle) const override;
    // On the window's thread; the snapshot's question comes here from the reader thread.
    bool ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) override;
    // What the register calls when the server wants a password that no password file gives:
    // from the reader thread, the About box's or the export's thread (or this one), it asks on
    // the window's thread and waits.
    std::optional<std::string> AskPasswordFor(const std::string& where);

  private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls(HINSTANCE instance, UINT dpi);
    // Places every control and sets its font for a new DPI.
    void Layout(UINT dpi);
    HFONT FontFor(const ui::ControlRow& row, UINT dpi);
    void ApplyFont(const ui::ControlRow& row, HWND control, UINT dpi, BOOL redraw);
    void Run(ui::OperationKind kind);
    void Finish();  // when the reader thread is done
    void ShowBusy(bool busy, bool moveFocus = true);
    bool OnSystemCommand(WPARAM command);  // true for one of our items
    void ExportRegister();
    void ShowAbout();
    // `work` runs on its own thread with a connection of its own and returns what to show on
    // this thread. Nothing runs while earlier work has not shown its result.
    void RunRegisterWork(std::function<std::function<void()>(vorn::Register& connection)> work);
    // Asks for the site's name; a name that is refused leaves the site as it was.
    void AskSite();
    // Asks where the register is and the desk's name; a refused answer changes nothing.
    void AskRegister();
    // Reopens the register with the saved choice once no operation or job runs.
    void ReopenRegisterWhenIdle();
    std::unique_ptr<vorn::Register> OpenChosenRegister();
    void Inform(const std::string& text, UINT icon);
    void OpenSeriesJob();

    HWND HostWindow() const override { return window_; }
    ui::OperationDriver& Operations() override { return driver_; }
    vorn::Register& Register() override { return *register_; }
    ui::SeriesTexts SeriesTextsNow() const override;
    void SeriesRunning(bool running) override;

    ui::Edition edition_;
    ReaderLibrary& library_;
    ui::WindowOptions options_;
    ui::RegisterChoice registerChoice_;  // as saved by "Register..."
    bool reopenRegister_ = false;        // the choice changed while the reader was busy
    // Used by writes on the reader thread only; replaced only while the reader is idle.
    std::unique_ptr<ui::ReplaceableRegister> register_;
    HWND window_ = nullptr;
    std::atomic<HWND> notifyWindow_ = nullptr;  // read by the reader thread
    HWND focusBeforeDeactivation_ = nullptr;
    HWND focusBeforeBusy_ = nullptr;
    bool closeWhenDone_ = false;
    std::map<std::string, HWND, std::less<>> controls_;
    std::map<std::wstring, HFONT> fonts_;  // by face, size and weight, for the current DPI
    LabelClips labelClips_;
    ui::OperationDriver driver_;  // its end waits for the reader thread
    // The About box's count and the export; the window's end waits for it.
    RegisterWork registerWork_;
    // Made when first opened; after the driver, so that its end stops the job before the
    // driver's end waits for the reader thread.
    std::unique_ptr<SeriesWindow> series_;
};

}  // namespace vorn::win32
