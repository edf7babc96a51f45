// frmRW in Qt Widgets, built from the shared window table.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>

#include "card_operations.h"
#include "frm_rw_layout.h"
#include "operation_driver.h"

namespace vorn::qtui {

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

    QWidget* Control(std::string_view name) const;
    bool Busy() const { return driver_.Busy(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls(ui::Edition edition, const QString& family);
    void Run(ui::OperationKind kind);
    void Finish();  // on the window's thread, when the reader thread is done
    void ShowBusy(bool busy);

    ui::Edition edition_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    QPointer<QWidget> focusBeforeBusy_;
    bool closeWhenDone_ = false;
    ui::OperationDriver driver_;  // last: it waits for the reader thread, which notifies us
};

}  // namespace vorn::qtui
