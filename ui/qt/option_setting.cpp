/*
 * Turns a QVariant read from the settings into on or off, falling back to initiallyOn for any type
 * or value that isn't clearly 0/1 or true/false.
 */
#include "option_setting.h"

namespace vorn::qtui {

bool OptionSetting(const QVariant& stored, bool initiallyOn) {
    switch (stored.typeId()) {
        case QMetaType::Bool:
            return stored.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const qlonglong number = stored.toLongLong();
            // An integer such as 2 or -1 is neither on nor off, so it gives initiallyOn rather
            // than true.
            return number == 0 || number == 1 ? number == 1 : initiallyOn;
        }
        case QMetaType::QString: {
            const QString text = stored.toString();
            if (text.compare("true", Qt::CaseInsensitive) == 0 || text == "1") return true;
            if (text.compare("false", Qt::CaseInsensitive) == 0 || text == "0") return false;
            return initiallyOn;
        }
        default:
            return initiallyOn;
    }
}

}  // namespace vorn::qtui
