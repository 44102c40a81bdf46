// The maker's firmware file, looked for as installed data: the file named by TESSUN_FIRMWARE
// when that is set, otherwise velmor-tessun/firmware.bin in the XDG data folders (the user's
// own first, then /usr/local/share and /usr/share).
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "meterlink/ports.h"

namespace tessun {

// Where the image is looked for; empty when no file is there.
QString FirmwareFilePath();

// The image read once, when the object is made: it never changes under a running update.
// A missing file, or one not of the image's form, gives no bytes at all; Path() tells the two
// apart (empty only when nothing was there).
class FirmwareFile : public FirmwareImage {
public:
    FirmwareFile();
    explicit FirmwareFile(const QString& path);
    std::span<const uint8_t> Bytes() const override { return bytes_; }
    std::string Path() const override { return path_; }

private:
    std::vector<uint8_t> bytes_;
    std::string path_;  // UTF-8
};

}  // namespace tessun
