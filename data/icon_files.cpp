// Writes the application icon as the hicolor theme holds it: a PNG file per size and an SVG
// file for the scalable size.
//   tessun_icon_files HICOLOR_FOLDER ICON_NAME SIZE...
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "shell/app_icon.h"
#include "resources/string_table.h"

namespace {

// The icon file's path inside the theme folder, its folder made.
QString IconPath(const QDir& theme, const QString& sizeFolder, const QString& fileName) {
    const QString folder = theme.filePath(sizeFolder + QStringLiteral("/apps"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: tessun_icon_files HICOLOR_FOLDER ICON_NAME SIZE...\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");  // the icon's text needs fonts, not a display
    QGuiApplication application(argc, argv);
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);

    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "tessun_icon_files: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(double(size) / tessun::kDeviceImageSize, double(size) / tessun::kDeviceImageSize);
        tessun::PaintAppIcon(painter);
        painter.end();
        const QString path = IconPath(theme, QStringLiteral("%1x%1").arg(size), name + QStringLiteral(".png"));
        if (!image.save(path)) {
            std::fprintf(stderr, "tessun_icon_files: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    QSvgGenerator svg;
    svg.setFileName(IconPath(theme, QStringLiteral("scalable"), name + QStringLiteral(".svg")));
    svg.setSize(QSize(tessun::kDeviceImageSize, tessun::kDeviceImageSize));
    svg.setViewBox(QRect(0, 0, tessun::kDeviceImageSize, tessun::kDeviceImageSize));
    svg.setTitle(tessun::LoadQString(tessun::kStringAppTitle));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "tessun_icon_files: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    tessun::PaintAppIcon(painter);
    return 0;
}
