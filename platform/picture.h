// A meter's picture: <data folder>/<ADDRESSTEXT>.bmp, a 64 x 64 BMP file; and the program's one
// way of reading a picture file, for that file and for a file the user chooses.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

#include "meterlink/tessun.h"

class QIODevice;

namespace tessun {

inline constexpr int kPictureSize = 64;
// A 64 x 64 BMP takes at most about 16 KB (32 bits a pixel) and a few KB more with a palette
// or a colour profile; a larger file is no picture of ours and is not decoded.
inline constexpr int64_t kMaxPictureFileBytes = 256 * 1024;
// A picture wider or taller than this is decoded already scaled to fit in a square of this side,
// keeping its proportions: at most 4 MB, whatever the size a camera makes, far from the readers'
// allocation limit (QImageReader::allocationLimit, 128 MB), which stays for what a reader cannot
// decode scaled and is still too large. The frame shows 64 x 64 pixels or a few times that.
inline constexpr int kMaxDecodedSide = 1024;

// What a picture file is.
enum class PictureFile {
    Stored,  // the meter's own file: a BMP (by name, whatever its content) of at most kMaxPictureFileBytes
    Chosen,  // a file the user chose: any format Qt reads, by its content, of any size
};

// The size a picture of this size is decoded at: its own within kMaxDecodedSide, else scaled
// to fit, keeping its proportions, each side at least one pixel.
QSize DecodedSize(QSize size);

// Reads a picture file, regular files only (a device or a pipe could hold the window forever),
// decoded at DecodedSize of the size its reader reports, within the readers' allocation limit;
// a null image when the file is missing, not of its kind or cannot be decoded.
QImage ReadPicture(const QString& path, PictureFile kind);
// The same from an open device (what ReadPicture does once the file is open).
QImage ReadPicture(QIODevice* device, PictureFile kind);

// The meter's picture file; empty when it cannot be formed (no data folder).
QString PicturePath(const CTessun& meter);

// The picture file of the meter as read by ReadPicture; a null image when there is none.
QImage LoadPicture(const CTessun& meter);

// The device list's pictures: a file is decoded only when it changed (by modification time and
// size) and kept as a 64 x 64 copy, so that a refresh costs one status query per meter.
class DevicePictures {
public:
    // The meter's picture at 64 x 64, or a null image.
    QImage Picture(const CTessun& meter);
    // How many files were decoded so far.
    int Decodes() const { return decodes_; }

private:
    struct Entry {
        int64_t modified = 0;  // nanoseconds
        int64_t size = -1;
        QImage image;
    };
    std::map<std::string, Entry> entries_;
    int decodes_ = 0;
};

}  // namespace tessun
