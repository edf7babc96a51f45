// frmRW in Qt Widgets, built from the shared window table.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "card_operations.h"
#include "frm_rw_layout.h"
#include "operation_runner.h"

namespace vorn::qtui {

// The face used for "MS Sans Serif" in this edition: the first installed substitute that has
// the edition's glyphs.
QString FontFamilyFor(ui::Edition edition);

class FrmRW : public QWidget, public CardWindow {
  public:
    FrmRW(ui::Edition edition, ReaderLibrary& library, QWidget* parent = nullptr);

    std::string Text(TextBox box) const override;
    void SetText(TextBox box, std::string_view text) override;
    bool Value(Toggle toggle) const override;

    QWidget* Control(std::string_view name) const;

  private:
    void CreateControls(ui::Edition edition, const QString& family);
    void Run(ui::Operation operation);

    ui::Edition edition_;
    ReaderLibrary& library_;
    CardNumberState state_;
    std::map<std::string, QWidget*, std::less<>> controls_;
};

}  // namespace vorn::qtui
