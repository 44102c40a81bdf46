#include "pictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>


#include "app_colors.h"

namespace tessun {

QStringList PictureFileFilters(const QList<QByteArray>& formats) {
    QStringList filters;
    bool hasBmp = false;
    for (const QByteArray& format : formats) {
        const QString name = QString::fromLatin1(format).toLower();
        hasBmp = hasBmp || name == QLatin1String("bmp");
        filters << QStringLiteral("%1 (*.%2)").arg(name.toUpper(), name);
    }
    if (!hasBmp) filters.prepend(QStringLiteral("BMP (*.bmp)"));
    return filters;
}

QStringList PictureFileFilters() { return PictureFileFilters(QImageReader::supportedImageFormats()); }

QImage DecodePicture(const QString& path) {
    // Only regular files: a device or a pipe could hold the window forever.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return QImage();
    QImageReader reader(path);
    return reader.read();
}

QImage FrameDrawing(const QImage& picture, QSize size) {
    if (size.isEmpty()) return QImage();
    if (picture.isNull()) {
        QImage empty(size, QImage::Format_RGB32);
        empty.fill(kAppBackground);
        return empty;
    }
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGB32);
}

QImage StoredPicture(const QImage& picture, QSize frameSize) {
    return FrameDrawing(FrameDrawing(picture, frameSize), QSize(kPictureSize, kPictureSize));
}

bool SavePictureFile(const QImage& image, const QString& path) {
    if (image.isNull() || path.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, "BMP")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace tessun
