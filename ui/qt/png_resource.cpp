/*
 * Reads through a QImageReader fixed to PNG; a failed read gives a null pixmap.
 */
#include "png_resource.h"

#include <QImageReader>

namespace vorn::qtui {

QPixmap ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace vorn::qtui
