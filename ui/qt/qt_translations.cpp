#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace vorn::qtui {

std::unique_ptr<QTranslator> InstallQtTranslations(ui::Edition edition) {
    if (edition != ui::Edition::Chinese) return nullptr;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // qtbase holds every text the window shows; the qt_ catalog would pull in other modules.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder)) {
        qWarning(
            "Qt's Chinese translations are not in %s (Debian: qt6-translations-l10n); "
            "Qt's own buttons and menus stay in English.",
            qPrintable(folder));
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace vorn::qtui
