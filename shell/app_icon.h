// The application icon: window, tray and the default picture of a meter's row.
#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace tessun {

inline constexpr int kDeviceImageSize = 64;

// Draws the icon into the square from (0, 0) to kDeviceImageSize; a scaled painter gives other sizes.
void PaintAppIcon(QPainter& painter);
// A plug-in meter drawn on the application colour, kDeviceImageSize square.
QImage AppIconImage();
QIcon AppIcon();

}  // namespace tessun
