/*
 * Holds the one table of option items and its two look-ups, by item and by system menu command,
 * and lets WindowOptions read and set its two checkable flags by item.
 */
#include "window_options.h"

#include <algorithm>
#include <array>

namespace vorn::ui {
namespace {

// Every row's systemMenuId has its low four bits clear and differs from the others, so a masked
// WM_SYSCOMMAND identifier matches at most one row.
constexpr std::array kItems{
    OptionItemRow{OptionItem::VerifyEachWrite, "mnuVerifyEachWrite", 0x1010, "Verify each write",
                  "写卡后读回校验", true, false, "VerifyEachWrite"},
    OptionItemRow{OptionItem::KeepRegister, "mnuKeepRegister", 0x1020,
                  "Keep a register of written tags", "登记已写的卡", true, true, "KeepRegister"},
    OptionItemRow{OptionItem::Site, "mnuSite", 0x1050, "Site...", "站点...", false, false, "Site"},
    // Remembered under register_choice.h's settings: a server and a desk name.
    OptionItemRow{OptionItem::Register, "mnuRegister", 0x1070, "Register...", "登记库...", false,
                  false, ""},
    OptionItemRow{OptionItem::SeriesJob, "mnuSeriesJob", 0x1060, "Series job...", "批量写卡...",
                  false, false, ""},
    OptionItemRow{OptionItem::ExportRegister, "mnuExportRegister", 0x1030, "Export the register...",
                  "导出登记表...", false, false, ""},
    OptionItemRow{OptionItem::About, "mnuAbout", 0x1040, "About VORN", "关于 VORN V2", false, false,
                  ""},
};

}  // namespace

std::span<const OptionItemRow> OptionItems() { return kItems; }

const OptionItemRow& FindOption(OptionItem item) {
    // The found row is dereferenced unchecked, so the item needs a row here; each of the seven
    // enumerators has one.
    return *std::find_if(kItems.begin(), kItems.end(),
                         [item](const OptionItemRow& row) { return row.item == item; });
}

const OptionItemRow* FindOptionBySystemMenuId(unsigned id) {
    // The system adds its own flags in the low four bits of WM_SYSCOMMAND's identifier.
    const auto found = std::find_if(kItems.begin(), kItems.end(), [id](const OptionItemRow& row) {
        // For example, an identifier of 0x1023 masks to 0x1020 and finds KeepRegister.
        return row.systemMenuId == (id & 0xFFF0u);
    });
    return found == kItems.end() ? nullptr : &*found;
}

bool WindowOptions::Get(OptionItem item) const {
    // Only the two checkable items hold a value; every other item reads false.
    return item == OptionItem::VerifyEachWrite ? verifyEachWrite
                                               : item == OptionItem::KeepRegister && keepRegister;
}

// Items other than the two checkable ones are ignored.
void WindowOptions::Set(OptionItem item, bool on) {
    if (item == OptionItem::VerifyEachWrite) verifyEachWrite = on;
    if (item == OptionItem::KeepRegister) keepRegister = on;
}

}  // namespace vorn::ui
