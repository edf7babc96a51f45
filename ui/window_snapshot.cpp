/*
 * Copies four text boxes and four toggles from the window once, at construction, and answers later
 * reads from those copies. Each text set is stored and also logged in order, and ApplyTo replays
 * the log onto a window.
 */
#include "window_snapshot.h"

namespace vorn::ui {
namespace {

// Each enumerator's value is used directly as an index into a four-slot array.
constexpr std::array kTextBoxes{TextBox::txtIDB4, TextBox::txtIDB3B0, TextBox::txtIDB2,
                                TextBox::txtIDB1B0};
constexpr std::array kToggles{Toggle::chkIDLOCK, Toggle::chkIDADD1, Toggle::optIDEM4305,
                              Toggle::optIDWG34};

}  // namespace

WindowSnapshot::WindowSnapshot(const CardWindow& window, RewriteAsker ask) : ask_(std::move(ask)) {
    for (TextBox box : kTextBoxes) texts_[static_cast<std::size_t>(box)] = window.Text(box);
    for (Toggle toggle : kToggles)
        toggles_[static_cast<std::size_t>(toggle)] = window.Value(toggle);
}

std::string WindowSnapshot::Text(TextBox box) const {
    return texts_[static_cast<std::size_t>(box)];
}

void WindowSnapshot::SetText(TextBox box, std::string_view text) {
    texts_[static_cast<std::size_t>(box)] = std::string(text);
    // The log keeps every set, so a box set twice is set twice by ApplyTo, the last text winning.
    changes_.emplace_back(box, std::string(text));
}

bool WindowSnapshot::Value(Toggle toggle) const {
    return toggles_[static_cast<std::size_t>(toggle)];
}

bool WindowSnapshot::ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) {
    // Without an asker the answer is false.
    return ask_ && ask_(intent, earlier);
}

void WindowSnapshot::ApplyTo(CardWindow& window) const {
    for (const auto& [box, text] : changes_) window.SetText(box, text);
}

}  // namespace vorn::ui
