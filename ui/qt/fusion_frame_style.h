// The application's style, drawing the frames of untitled group boxes itself when that style is
// Fusion: the same picture in the same place, read without loading every image plugin.
#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace vorn::qtui {

class FusionFrameStyle : public QProxyStyle {
  public:
    FusionFrameStyle() = default;
    explicit FusionFrameStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

  private:
    mutable QPixmap frame_;  // read at the first frame drawn
};

// Makes FusionFrameStyle, over the style Qt would have chosen, the application's style.
void InstallFusionFrameStyle();

}  // namespace vorn::qtui
