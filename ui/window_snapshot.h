// The window's texts and choices as they were when a button was clicked. An operation runs
// against the snapshot on the reader thread; the texts it set go to the real window afterwards,
// on the window's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "card_window.h"

namespace vorn::ui {

// Asks the user on the window's thread whether to write a credential that may already be on a
// tag, and waits for the answer.
using RewriteAsker = std::function<bool(const WriteIntent& intent, const EarlierWrite& earlier)>;

class WindowSnapshot : public CardWindow {
  public:
    // On the window's thread. Without an asker, an ID already written is never written again.
    explicit WindowSnapshot(const CardWindow& window, RewriteAsker ask = {});

    std::string Text(TextBox box) const override;
    void SetText(TextBox box, std::string_view text) override;
    bool Value(Toggle toggle) const override;
    bool ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) override;

    // Sets on the window every text the operation set, in the order it set them.
    void ApplyTo(CardWindow& window) const;

  private:
    std::array<std::string, 4> texts_;
    std::array<bool, 4> toggles_{};
    std::vector<std::pair<TextBox, std::string>> changes_;
    RewriteAsker ask_;
};

}  // namespace vorn::ui
