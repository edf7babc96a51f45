/*
 * Replaces how Fusion draws the frames of untitled, uncheckable group boxes: it uses Fusion's own
 * frame picture, read once through ReadPng and stretched over the box with a 6-pixel border. Every
 * other primitive, and every frame under a base style that isn't Fusion, goes to QProxyStyle
 * unchanged.
 */
#include "fusion_frame_style.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QStyleOption>

#include "png_resource.h"

namespace vorn::qtui {
namespace {

// Fusion's frame picture, and where Fusion puts it in an untitled group box.
constexpr char kFusionFrame[] = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int kFusionUntitledTopMargin = 3;
constexpr QMargins kFusionFrameBorder(6, 6, 6, 6);

bool IsUntitledGroupBox(const QWidget* widget) {
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    return box && !box->isCheckable() && box->title().isEmpty();
}

}  // namespace

void FusionFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox || !IsUntitledGroupBox(widget) ||
        baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // frame_ is mutable so this const override can cache the pixmap; if the read fails, frame_
    // stays null and is read again at the next frame drawn.
    if (frame_.isNull()) frame_ = ReadPng(QString::fromLatin1(kFusionFrame));
    qDrawBorderPixmap(painter, option->rect.adjusted(0, kFusionUntitledTopMargin, 0, 0),
                      kFusionFrameBorder, frame_);
}

void InstallFusionFrameStyle() { QApplication::setStyle(new FusionFrameStyle); }

}  // namespace vorn::qtui
