// frmRW in Qt Widgets, built from the shared window table.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "card_operations.h"
#include "frm_rw_layout.h"
#include "operation_runner.h"
#include "sqlite_register.h"
#include "window_options.h"

class QAction;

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
    bool ConfirmRewrite(const CardId& id, std::int64_t lastWriteUtcMs) override;

    QWidget* Control(std::string_view name) const;
    // The items of the context menu, by the names in the option table.
    QAction* Option(ui::OptionItem item) const;

  protected:
    // A right-click on the window's background (text boxes keep their own menu).
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void Run(ui::Operation operation);
    void CreateOptions();
    void ExportRegister();
    void ShowAbout();

    ui::Edition edition_;
    ReaderLibrary& library_;
    CardNumberState state_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    ui::WindowOptions options_;
    SqliteRegister register_;
    std::map<ui::OptionItem, QAction*> options_actions_;
};

}  // namespace vorn::qtui
