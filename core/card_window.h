// The window properties that the read and write operations use. The real window and the
// test fakes implement it; core never sees a toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "card_id.h"
#include "write_register.h"

namespace vorn {

enum class TextBox { txtIDB4, txtIDB3B0, txtIDB2, txtIDB1B0 };

// The most a text box holds, in UTF-16 units. A paste longer than that is cut by the toolkit, so
// a text of this length or more is refused rather than read as a shorter number.
inline constexpr int kTextBoxMaxLength = 255;

// Check boxes (ticked) and option buttons (selected) that the operations read.
enum class Toggle { chkIDLOCK, chkIDADD1, optIDEM4305, optIDWG34 };

class CardWindow {
  public:
    virtual ~CardWindow() = default;
    virtual std::string Text(TextBox box) const = 0;  // UTF-8
    virtual void SetText(TextBox box, std::string_view text) = 0;
    virtual bool Value(Toggle toggle) const = 0;
    // An earlier write of the same credential may be on a tag: asks the user whether to write
    // this one all the same. True only for an explicit yes.
    virtual bool ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) = 0;
};

}  // namespace vorn
