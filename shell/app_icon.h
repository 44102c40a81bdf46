// The application icon: window, tray and the default picture of a meter's row.
#pragma once

#include <QIcon>
#include <QImage>

namespace tessun {

inline constexpr int kDeviceImageSize = 64;

// A plug-in meter drawn on the application colour, kDeviceImageSize square.
QImage AppIconImage();
QIcon AppIcon();

}  // namespace tessun
