/*
 * Holds frmRW's control table as a compile-time array and answers lookups over it. Controls can be
 * found by name, in tab order, through core's text box and toggle enums, or by a numeric
 * identifier taken from each row's position. Every lookup walks or indexes the same array, so a
 * row's place matters. It is the creation order, and it fixes the identifier that ControlId gives.
 */
#include "frm_rw_layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace vorn::ui {
namespace {

// Most controls use this size. The number boxes and the comma label use the bold style, and the
// range captions above each box use the smaller one.
constexpr FontStyle kRegular{12, false};
constexpr FontStyle kBold{12, true};
constexpr FontStyle kRange{9.75, false};

using K = ControlKind;
using R = TwipsRect;

// Each frame comes before its children, and rectangles are in twips relative to the container:
// chkIDADD1 at left 240 sits 240 twips inside Frame2. A second rectangle appears only where the
// Chinese edition moves or widens a control, such as chkIDADD1 at 1695 twips wide instead of 1215.
// Tab indices need not rise down the array. Frame3 and its buttons hold 13 to 15 while the Frame1
// labels before them hold 16 to 20.
constexpr std::array kControls = {
    ControlRow{"Frame2", K::Frame, "", R{120, 120, 4455, 1455}, {}, "", "", false, 0, kRegular},
    ControlRow{"chkIDLOCK", K::CheckBox, "Frame2", R{2040, 840, 1215, 375}, R{2040, 720, 2055, 495},
               "LOCK", "锁卡号", false, 1, kRegular},
    ControlRow{"chkIDADD1", K::CheckBox, "Frame2", R{240, 840, 1215, 375}, R{240, 720, 1695, 495},
               "ADD 1", "卡号加一号", false, 2, kRegular},
    ControlRow{"optIDEM4305",
               K::OptionButton,
               "Frame2",
               R{2040, 360, 1455, 375},
               {},
               "EM4305",
               "EM4305",
               false,
               3,
               kRegular},
    ControlRow{"optIDT5577",
               K::OptionButton,
               "Frame2",
               R{240, 360, 1335, 375},
               {},
               "T5577",
               "T5577",
               true,
               4,
               kRegular},
    ControlRow{"Frame1", K::Frame, "", R{120, 1680, 4455, 2775}, {}, "", "", false, 5, kRegular},
    ControlRow{"optIDWG26", K::OptionButton, "Frame1", R{240, 2160, 1095, 375},
               R{240, 2040, 1335, 495}, "WG26", "后八位号", false, 6, kRegular},
    ControlRow{"optIDWG34", K::OptionButton, "Frame1", R{240, 1320, 1095, 375},
               R{240, 1200, 1335, 495}, "WG34", "前十位号", true, 7, kRegular},
    ControlRow{"txtIDB1B0",
               K::TextBox,
               "Frame1",
               R{3000, 2160, 1095, 420},
               {},
               "00001",
               "00001",
               false,
               8,
               kBold,
               "Second WG26 field, 0 to 65535",
               "后八位号的后五位，0 至 65535",
               "Label2"},
    ControlRow{"txtIDB2",
               K::TextBox,
               "Frame1",
               R{2040, 2160, 615, 420},
               {},
               "000",
               "000",
               false,
               9,
               kBold,
               "First WG26 field, 0 to 255",
               "后八位号的前三位，0 至 255",
               "Label1"},
    ControlRow{"txtIDB3B0",
               K::TextBox,
               "Frame1",
               R{2040, 1320, 2055, 420},
               {},
               "0000000001",
               "0000000001",
               false,
               10,
               kBold,
               "WG34 number, 0 to 4294967295",
               "前十位号，0 至 4294967295",
               "Label3"},
    ControlRow{"txtIDB4",
               K::TextBox,
               "Frame1",
               R{3240, 480, 855, 420},
               {},
               "000",
               "000",
               false,
               11,
               kBold,
               "Version or customer byte, 0 to 255",
               "版本或客户号，0 至 255",
               "Label5"},
    ControlRow{"Label5",
               K::Label,
               "Frame1",
               R{240, 480, 2895, 375},
               {},
               "Version or Customer ID",
               "版本或客户号",
               false,
               12,
               kRegular},
    ControlRow{
        "Label11", K::Label, "Frame1", R{2760, 2160, 135, 375}, {}, ",", ",", false, 16, kBold},
    ControlRow{"Label1",
               K::Label,
               "Frame1",
               R{2040, 1920, 615, 255},
               {},
               "0~255",
               "0~255",
               false,
               17,
               kRange},
    ControlRow{"Label2",
               K::Label,
               "Frame1",
               R{3000, 1920, 855, 255},
               {},
               "0~65535",
               "0~65535",
               false,
               18,
               kRange},
    ControlRow{"Label3",
               K::Label,
               "Frame1",
               R{2040, 1080, 1335, 255},
               {},
               "0~4294967295",
               "0~4294967295",
               false,
               19,
               kRange},
    ControlRow{"Label4",
               K::Label,
               "Frame1",
               R{3240, 240, 615, 255},
               {},
               "0~255",
               "0~255",
               false,
               20,
               kRange},
    ControlRow{"Frame3", K::Frame, "", R{120, 4560, 4455, 975}, {}, "", "", false, 13, kRegular},
    ControlRow{"cmdIDWrite",
               K::CommandButton,
               "Frame3",
               R{2280, 240, 1815, 495},
               {},
               "Write",
               "写卡号",
               false,
               14,
               kRegular},
    ControlRow{"cmdIDRead",
               K::CommandButton,
               "Frame3",
               R{240, 240, 1695, 495},
               {},
               "Read",
               "读卡号",
               false,
               15,
               kRegular},
};

}  // namespace

// The span views the static array, so references and pointers taken from it stay valid for the
// whole run.
std::span<const ControlRow> FrmRWControls() { return kControls; }

// A linear search by exact name. An unknown name throws out_of_range naming it, rather than
// returning some default row.
const ControlRow& FindControl(std::string_view name) {
    for (const auto& control : kControls) {
        if (control.name == name) return control;
    }
    throw std::out_of_range("no control named " + std::string(name));
}

// Frames and labels are left out, and the rest are sorted by tabIndex whatever their array
// position. The result runs chkIDLOCK (1), chkIDADD1 (2), the option buttons (3, 4, 6, 7), the
// text boxes (8 to 11), then cmdIDWrite (14) and cmdIDRead (15). The pointers refer into the
// static array.
std::vector<const ControlRow*> TabOrder() {
    std::vector<const ControlRow*> order;
    for (const auto& control : kControls) {
        if (control.TakesFocus()) order.push_back(&control);
    }
    std::sort(order.begin(), order.end(),
              [](const ControlRow* a, const ControlRow* b) { return a->tabIndex < b->tabIndex; });
    return order;
}

// The returned names must match rows in the table, since callers may pass them to FindControl. The
// empty result after the switch is reached only for a value outside the enumerators.
std::string_view ControlName(TextBox box) {
    switch (box) {
        case TextBox::txtIDB4:
            return "txtIDB4";
        case TextBox::txtIDB3B0:
            return "txtIDB3B0";
        case TextBox::txtIDB2:
            return "txtIDB2";
        case TextBox::txtIDB1B0:
            return "txtIDB1B0";
    }
    return "";
}

std::string_view ControlName(Toggle toggle) {
    switch (toggle) {
        case Toggle::chkIDLOCK:
            return "chkIDLOCK";
        case Toggle::chkIDADD1:
            return "chkIDADD1";
        case Toggle::optIDEM4305:
            return "optIDEM4305";
        case Toggle::optIDWG34:
            return "optIDWG34";
    }
    return "";
}

// The identifier is 1000 plus the row's index, found by pointer subtraction. Frame2 gets 1000 and
// cmdIDRead 1020. The argument must be a reference into this table, as FindControl and
// FrmRWControls give. Inserting or moving a row renumbers every control after it.
int ControlId(const ControlRow& control) {
    return 1000 + static_cast<int>(&control - kControls.data());
}

}  // namespace vorn::ui
