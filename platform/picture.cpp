// Reading picture files, and the meter's picture file.
#include "platform/picture.h"

#include <sys/stat.h>

#include <algorithm>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace tessun {
namespace {

// The file's status, or a size of -1 when it is missing.
struct FileStamp {
    int64_t modified = 0;
    int64_t size = -1;
};

FileStamp StampOf(const std::string& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return {};
    return {static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec, static_cast<int64_t>(s.st_size)};
}

}  // namespace

QSize DecodedSize(QSize size) {
    if (size.isEmpty() || (size.width() <= kMaxDecodedSide && size.height() <= kMaxDecodedSide)) return size;
    const QSize fitted = size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio);
    return QSize(std::max(fitted.width(), 1), std::max(fitted.height(), 1));
}

QImage ReadPicture(QIODevice* device, PictureFile kind) {
    if (!device || !device->isReadable()) return QImage();
    const bool stored = kind == PictureFile::Stored;
    if (stored && device->size() > kMaxPictureFileBytes) return QImage();
    // The stored file is a BMP: the reader tries no other format. A chosen file's format is
    // told by its content.
    QImageReader reader(device, stored ? QByteArray("BMP") : QByteArray());
    reader.setDecideFormatFromContent(!stored);
    // Decoded already scaled where the reader can, so that a large photo never reaches the
    // allocation limit; a reader that cannot decodes at full size within the limit, and
    // QImageReader scales what it decoded.
    const QSize own = reader.size();
    const QSize decoded = DecodedSize(own);
    if (own.isValid() && decoded != own) reader.setScaledSize(decoded);
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    // A reader that told no size, or another than it decoded, is held to the same bound.
    const QSize fitted = DecodedSize(image.size());
    if (fitted != image.size()) image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ReadPicture(const QString& path, PictureFile kind) {
    // Only regular files: opening a pipe waits for its writer.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    return ReadPicture(&file, kind);
}

QString PicturePath(const CTessun& meter) {
    std::string path;
    if (!meter.DataPath("bmp", &path)) return QString();
    return QString::fromStdString(path);
}

QImage LoadPicture(const CTessun& meter) { return ReadPicture(PicturePath(meter), PictureFile::Stored); }

QImage DevicePictures::Picture(const CTessun& meter) {
    const QString file = PicturePath(meter);
    const std::string path = file.toStdString();
    if (path.empty()) return QImage();
    const FileStamp stamp = StampOf(path);
    if (stamp.size < 0) {
        entries_.erase(path);
        return QImage();
    }
    Entry& entry = entries_[path];
    if (entry.size != stamp.size || entry.modified != stamp.modified) {
        const QImage decoded = ReadPicture(file, PictureFile::Stored);
        ++decodes_;
        entry = {stamp.modified, stamp.size,
                 decoded.isNull() ? QImage()
                                  : decoded.scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio,
                                                   Qt::FastTransformation)};
    }
    return entry.image;
}

}  // namespace tessun
