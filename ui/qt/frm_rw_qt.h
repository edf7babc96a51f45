// frmRW in Qt Widgets, built from the shared window table.
#pragma once

#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "background_work.h"

#include "card_operations.h"
#include "frm_rw_layout.h"
#include "operation_driver.h"
#include "register.h"
#include "register_choice.h"
#include "replaceable_register.h"
#include "window_options.h"

class QAction;

namespace vorn::qtui {

class SeriesWindow;

// The face used for "MS Sans Serif" in this edition: the first installed substitute that has
// the edition's glyphs.
QString FontFamilyFor(ui::Edition edition);

class FrmRW : public QWidget, public CardWindow {
  public:
    FrmRW(ui::Edition edition, ReaderLibrary& library, QWidget* parent = nullptr);
    ~FrmRW() override;

    std::string Text(TextBox box) const override;
    void SetText(TextBox box, std::string_view text) override;
    bool Value(Toggle toggle) const override;
    // On the window's thread; the snapshot's question comes here from the reader thread.
    bool ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) override;

    QWidget* Control(std::string_view name) const;
    bool Busy() const { return driver_.Busy(); }
    // The items of the context menu, by the names in the option table.
    QAction* Option(ui::OptionItem item) const;
    // The series job window; nullptr until it is first opened.
    SeriesWindow* SeriesJob() const { return seriesWindow_.get(); }
    // What the register calls when the server wants a password that no password file gives:
    // from the reader thread, the About box's or the export's thread (or this one), it asks on
    // this thread and waits for the answer; nothing once the window is going.
    std::optional<std::string> AskPasswordFor(const std::string& where);
    // The About box's count or the export runs on its own thread until its message is shown.
    bool RegisterWorkBusy() const { return registerWork_.Busy(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A right-click on the window's background (text boxes keep their own menu).
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void CreateControls(ui::Edition edition, const QString& family);
    void Run(ui::OperationKind kind);
    void Finish();  // on the window's thread, when the reader thread is done
    // A series job keeps the buttons disabled for minutes: without the wait cursor.
    void ShowBusy(bool busy, bool waitCursor = true);
    void CreateOptions();
    void OpenSeriesJob();
    void ExportRegister();
    void ShowAbout();
    // `work` runs on its own thread with a connection of its own; `done` then on this thread.
    // Nothing runs while earlier work has not shown its result.
    void RunRegisterWork(std::function<std::function<void()>(Register& connection)> work);
    // Asks for the site's name; a name that is refused leaves the site as it was.
    void AskSite();
    void UseSite(std::string site);  // for the writes and in the title
    // Asks where the register is and the desk's name; a refused answer changes nothing.
    void AskRegister();
    // Saves the choice and reopens the register with it, at once or when the reader is idle.
    void UseRegister(ui::RegisterChoice choice);
    void ReopenRegisterWhenIdle();
    std::unique_ptr<Register> OpenChosenRegister();
    // On this thread: the password box. Nothing when it is cancelled.
    std::optional<std::string> AskPassword(const std::string& where);

    ui::Edition edition_;
    ReaderLibrary& library_;
    ui::WindowOptions options_;
    std::map<ui::OptionItem, QAction*> optionActions_;
    ui::RegisterChoice registerChoice_;  // as saved by "Register..."
    bool reopenRegister_ = false;        // the choice changed while the reader was busy
    // Used by writes on the reader thread only; replaced only while the reader is idle.
    std::unique_ptr<ui::ReplaceableRegister> register_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    QPointer<QWidget> focusBeforeBusy_;
    bool closeWhenDone_ = false;
    // Other threads wait here for the password box; the window's end releases them.
    std::mutex asksMutex_;
    std::condition_variable asksDone_;
    bool closing_ = false;
    ui::OperationDriver driver_;  // it waits for the reader thread, which notifies us
    // The About box's count and the export; it may wait for a password, like the reader thread.
    ui::BackgroundWork registerWork_;
    // Last: its job runs on driver_'s reader thread, with register_.
    std::unique_ptr<SeriesWindow> seriesWindow_;
};

}  // namespace vorn::qtui
