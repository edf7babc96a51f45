// A PNG from the program's (or Qt's) resources, read as PNG and nothing else.
#pragma once

#include <QPixmap>
#include <QString>

namespace vorn::qtui {

// Qt's usual way, QPixmap(path), asks every image format plugin whether it can read the file
// before its own PNG reader does, and so loads all of them; this loads none.
QPixmap ReadPng(const QString& path);

}  // namespace vorn::qtui
