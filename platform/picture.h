// A meter's picture: <data folder>/<ADDRESSTEXT>.bmp, a 64 x 64 BMP file.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

#include "tessun.h"

namespace tessun {

inline constexpr int kPictureSize = 64;
// A 64 x 64 BMP takes at most about 16 KB (32 bits a pixel) and a few KB more with a palette
// or a colour profile; a larger file is no picture of ours and is not decoded.
inline constexpr int64_t kMaxPictureFileBytes = 256 * 1024;

// The meter's picture file; empty when it cannot be formed (no data folder).
QString PicturePath(const CTessun& meter);

// The picture file of the meter as an image at its own size; a null image when it is missing,
// too large or no BMP.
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
