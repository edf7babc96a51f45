// The window properties that the read and write operations use. The real window and the
// test fakes implement it; core never sees a toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "card_id.h"

namespace vorn {

enum class TextBox { txtIDB4, txtIDB3B0, txtIDB2, txtIDB1B0 };

// Check boxes (ticked) and option buttons (selected) that the operations read.
enum class Toggle { chkIDLOCK, chkIDADD1, optIDEM4305, optIDWG34 };

class CardWindow {
  public:
    virtual ~CardWindow() = default;
    virtual std::string Text(TextBox box) const = 0;  // UTF-8
    virtual void SetText(TextBox box, std::string_view text) = 0;
    virtual bool Value(Toggle toggle) const = 0;
    // The identifier was written to a tag before, last at lastWriteUtcMs (ms since 1970 UTC):
    // asks the user whether to write it again. True only for an explicit yes.
    virtual bool ConfirmRewrite(const CardId& id, std::int64_t lastWriteUtcMs) = 0;
};

}  // namespace vorn
