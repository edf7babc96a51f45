// The window frmRW as data: every control's container, kind, place and size in twips, captions
// of both editions, initial value, tab index and font. Each toolkit backend only turns this
// table into widgets.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "card_window.h"

namespace vorn::ui {

enum class Edition { English, Chinese };

enum class ControlKind { Frame, OptionButton, CheckBox, Label, TextBox, CommandButton };

struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

struct FontStyle {
    double points;
    bool bold;
};

struct ControlRow {
    std::string_view name;
    ControlKind kind;
    std::string_view container;  // empty: the window itself
    TwipsRect english;
    std::optional<TwipsRect> chinese;  // where the Chinese edition places it differently
    std::string_view englishCaption;   // for a text box, its initial text
    std::string_view chineseCaption;
    bool initiallyOn;  // option button selected, check box ticked
    int tabIndex;
    FontStyle font;
    // Text boxes only: what the box holds, as a screen reader names it, and the label that
    // names it where the toolkit takes the name from a label (Win32: the one right before it
    // in the z-order).
    std::string_view englishAccessibleName{};
    std::string_view chineseAccessibleName{};
    std::string_view label{};

    TwipsRect Rect(Edition edition) const {
        return edition == Edition::Chinese && chinese ? *chinese : english;
    }
    std::string_view Caption(Edition edition) const {
        return edition == Edition::Chinese ? chineseCaption : englishCaption;
    }
    // The name a screen reader reads: a text box's own, any other control's caption.
    std::string_view AccessibleName(Edition edition) const {
        const std::string_view own =
            edition == Edition::Chinese ? chineseAccessibleName : englishAccessibleName;
        return own.empty() ? Caption(edition) : own;
    }
    bool TakesFocus() const { return kind != ControlKind::Frame && kind != ControlKind::Label; }
};

inline constexpr int kClientWidthTwips = 4680;
inline constexpr int kClientHeightTwips = 5760;
inline constexpr std::string_view kWindowCaption = "VORN V2";
inline constexpr std::string_view kFontFace = "MS Sans Serif";
inline constexpr int kTwipsPerInch = 1440;
// Far above any valid number; a pasted megabyte is cut by the control, and the write then
// refuses the full field rather than read what is left.
using vorn::kTextBoxMaxLength;

// In creation order: every container before its children, children in ascending tab index.
std::span<const ControlRow> FrmRWControls();
const ControlRow& FindControl(std::string_view name);
// The controls that take the focus, in ascending tab index.
std::vector<const ControlRow*> TabOrder();
// The control's identifier in a toolkit that numbers its controls (Win32).
int ControlId(const ControlRow& control);

// The names of the controls behind core's window properties.
std::string_view ControlName(TextBox box);
std::string_view ControlName(Toggle toggle);

// The edition this program is built as: the Chinese one where VORN_CHINESE_EDITION is defined.
constexpr Edition BuiltEdition() {
#if defined(VORN_CHINESE_EDITION)
    return Edition::Chinese;
#else
    return Edition::English;
#endif
}

// Twips to pixels at the given dots per inch, rounded to nearest.
constexpr int TwipsToPixels(int twips, int dpi) {
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

}  // namespace vorn::ui
