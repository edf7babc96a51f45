// An on/off option as the settings file holds it.
#pragma once

#include <QVariant>

namespace vorn::qtui {

// The stored value when it clearly says on or off: a bool, the integer 0 or 1, or the text
// "true", "false", "1" or "0" (as Qt writes them to the file). Anything else (missing, empty,
// @Invalid(), "yes", 2, garbage) gives initiallyOn: a damaged file must not quietly turn the
// register off.
bool OptionSetting(const QVariant& stored, bool initiallyOn);

}  // namespace vorn::qtui
