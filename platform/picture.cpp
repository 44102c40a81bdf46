// Loading a meter's picture file.
#include "picture.h"

#include <sys/stat.h>

#include <QImageReader>
#include <QString>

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

// Decodes the file as a BMP only: the reader tries no other name and no other format.
QImage DecodeBmp(const std::string& path, int64_t size) {
    if (size < 0 || size > kMaxPictureFileBytes) return QImage();
    QImageReader reader(QString::fromStdString(path), "BMP");
    reader.setDecideFormatFromContent(false);
    return reader.read();
}

}  // namespace

QString PicturePath(const CTessun& meter) {
    std::string path;
    if (!meter.DataPath("bmp", &path)) return QString();
    return QString::fromStdString(path);
}

QImage LoadPicture(const CTessun& meter) {
    const std::string path = PicturePath(meter).toStdString();
    if (path.empty()) return QImage();
    return DecodeBmp(path, StampOf(path).size);
}

QImage DevicePictures::Picture(const CTessun& meter) {
    const std::string path = PicturePath(meter).toStdString();
    if (path.empty()) return QImage();
    const FileStamp stamp = StampOf(path);
    if (stamp.size < 0) {
        entries_.erase(path);
        return QImage();
    }
    Entry& entry = entries_[path];
    if (entry.size != stamp.size || entry.modified != stamp.modified) {
        const QImage decoded = DecodeBmp(path, stamp.size);
        ++decodes_;
        entry = {stamp.modified, stamp.size,
                 decoded.isNull() ? QImage()
                                  : decoded.scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio,
                                                   Qt::FastTransformation)};
    }
    return entry.image;
}

}  // namespace tessun
