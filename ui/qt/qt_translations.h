// Qt's own texts (the message boxes' buttons, the text boxes' edit menu) in the edition's
// language.
#pragma once

#include <QTranslator>
#include <memory>

#include "frm_rw_layout.h"

namespace vorn::qtui {

// For the Chinese edition, installs Qt's Chinese translations from where the system keeps
// them, whatever the user's locale; they stay installed while the returned translator lives.
// Null for the English edition (Qt's built-in texts are English) or when they are missing.
std::unique_ptr<QTranslator> InstallQtTranslations(ui::Edition edition);

}  // namespace vorn::qtui
