// The items that the window offers besides its controls: in the Win32 system menu and in the Qt
// window's context menu. One table for both toolkits and both editions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "card_operations.h"
#include "frm_rw_layout.h"
#include "kill_points.h"

namespace vorn::ui {

enum class OptionItem {
    VerifyEachWrite,
    KeepRegister,
    Site,
    Register,
    SeriesJob,
    ExportRegister,
    About
};

struct OptionItemRow {
    OptionItem item;
    std::string_view name;  // the Qt action's object name
    unsigned systemMenuId;  // Win32 WM_SYSCOMMAND identifier: below 0xF000, low 4 bits clear
    std::string_view englishCaption;
    std::string_view chineseCaption;
    bool checkable;
    bool initiallyOn;          // for a checkable item, its value for a new user
    std::string_view setting;  // where a checkable item is remembered; empty for a command

    std::string_view Caption(Edition edition) const {
        return edition == Edition::Chinese ? chineseCaption : englishCaption;
    }
};

// In menu order.
std::span<const OptionItemRow> OptionItems();
const OptionItemRow& FindOption(OptionItem item);
// nullptr when no item has this identifier (e.g. one of the system menu's own commands).
const OptionItemRow* FindOptionBySystemMenuId(unsigned id);

// The options as the window holds them.
struct WindowOptions {
    bool verifyEachWrite = false;
    bool keepRegister = true;
    std::string site;  // recorded with every write; empty: no site named
    bool Get(OptionItem item) const;
    void Set(OptionItem item, bool on);
    // What a write does with them: the register is kept in `store` when asked for.
    WriteOptions ForWrite(WriteRegister& store) const {
        return WriteOptions{keepRegister ? &store : nullptr, verifyEachWrite, site,
                            KillAtWriteStep()};
    }
};

}  // namespace vorn::ui
