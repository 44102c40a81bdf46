/*
 * Paints the icon from shapes in fixed coordinates, 64 units square. AppIcon wraps the image that
 * AppIconImage makes by running PaintAppIcon on a transparent canvas. The painter's pen, brush,
 * font and render hint stay changed, so a caller that draws on must save and restore them.
 */
#include "shell/app_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/app_colors.h"

namespace tessun {

void PaintAppIcon(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    // The meter's body with its two prongs and a display window.
    p.setPen(QPen(QColor(90, 70, 0), 2));
    p.setBrush(Qt::white);
    // The prongs come before the body, which covers their lower ends: they reach y 12, it begins
    // at 10.
    p.drawRect(QRectF(25, 2, 4, 10));
    p.drawRect(QRectF(35, 2, 4, 10));
    p.setBrush(kAppBackground);
    p.drawRoundedRect(QRectF(10, 10, 44, 50), 8, 8);
    p.setBrush(QColor(40, 60, 40));
    p.drawRoundedRect(QRectF(17, 18, 30, 16), 3, 3);
    // A lightning bolt under the display.
    QPainterPath bolt;
    bolt.moveTo(34, 38);
    bolt.lineTo(26, 49);
    bolt.lineTo(32, 49);
    bolt.lineTo(29, 57);
    bolt.lineTo(39, 45);
    bolt.lineTo(33, 45);
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 60, 0));
    p.drawPath(bolt);
    p.setPen(QColor(120, 255, 120));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(17, 18, 30, 16), Qt::AlignCenter, QStringLiteral("W"));
}

QImage AppIconImage() {
    QImage image(kDeviceImageSize, kDeviceImageSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show around the body.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintAppIcon(painter);
    return image;
}

QIcon AppIcon() { return QIcon(QPixmap::fromImage(AppIconImage())); }

}  // namespace tessun
