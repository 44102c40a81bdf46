/*
 * Prepares pictures for the settings page: it builds the file dialog's filters, scales a picture
 * to the frame and writes the stored file. StoredPicture runs FrameDrawing twice, first to the
 * frame's size and then to the square that is stored, so the file keeps the look of the frame.
 * SavePictureFile can then write that image.
 */
#include "settings/pictures.h"

#include <QImageReader>
#include <QSaveFile>

#include "platform/app_colors.h"
#include "resources/string_table.h"

namespace tessun {

QStringList PictureFileFilters(const QList<QByteArray>& formats) {
    QStringList filters;
    QStringList patterns;
    for (const QByteArray& format : formats) {
        const QString name = QString::fromLatin1(format).toLower();
        const QString pattern = QStringLiteral("*.") + name;
        if (!patterns.contains(pattern)) patterns << pattern;
        filters << QStringLiteral("%1 (%2)").arg(name.toUpper(), pattern);
    }
    // For png alone the result is the all-pictures filter over *.bmp *.png, then BMP, then PNG.
    if (!patterns.contains(QLatin1String("*.bmp"))) {
        patterns.prepend(QStringLiteral("*.bmp"));
        filters.prepend(QStringLiteral("BMP (*.bmp)"));
    }
    filters.prepend(QStringLiteral("%1 (%2)").arg(LoadQString(kStringAllPictureFiles), patterns.join(QLatin1Char(' '))));
    return filters;
}

QStringList PictureFileFilters() { return PictureFileFilters(QImageReader::supportedImageFormats()); }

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
        // QSaveFile writes to a temporary file, so cancelling here leaves the old picture in
        // place.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace tessun
