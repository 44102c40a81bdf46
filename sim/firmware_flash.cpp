/*
 * Models a firmware update on flash held in memory. Erase sets every bit and clears the arrival
 * map, WritePiece clears bits and records arrivals, and Finish writes the marker only over a
 * gapless image. TakeNewImage then reports that image once.
 */
#include "sim/firmware_flash.h"

#include <algorithm>
#include <cstring>

namespace tessun::sim {

FirmwareFlash::FirmwareFlash(bool installed) : area_(kFlashAreaSize, 0xFF), arrived_(kImageLimit, false) {
    if (!installed) return;
    std::fill(area_.begin(), area_.begin() + kImageLimit, 0x00);
    std::copy(kCompleteMarker.begin(), kCompleteMarker.end(), area_.begin() + kImageLimit);
}

void FirmwareFlash::Erase() {
    std::fill(area_.begin(), area_.end(), 0xFF);
    std::fill(arrived_.begin(), arrived_.end(), false);
    newImage_ = false;
}

bool FirmwareFlash::WritePiece(uint32_t offset, const uint8_t* data, uint32_t length) {
    // The sum is taken in 64 bits, since a large offset plus length would wrap in 32 bits and pass
    // the check.
    if (length == 0 || uint64_t{offset} + length > kImageLimit) return false;
    for (uint32_t k = 0; k < length; ++k) {
        area_[offset + k] &= data[k];
        arrived_[offset + k] = true;
    }
    return true;
}

bool FirmwareFlash::Read(uint32_t address, uint32_t length, uint8_t* out) const {
    if (address < kFlashAreaBase || uint64_t{address} + length > uint64_t{kFlashAreaBase} + kFlashAreaSize) {
        return false;
    }
    std::memcpy(out, area_.data() + (address - kFlashAreaBase), length);
    return true;
}

bool FirmwareFlash::Finish(uint32_t length) {
    if (length == 0 || length > kImageLimit) return false;
    // Goes by the arrival map, not by contents, because a written byte may itself be 0xFF. An
    // installed flash starts with nothing arrived.
    if (!std::all_of(arrived_.begin(), arrived_.begin() + length, [](bool b) { return b; })) return false;
    for (size_t k = 0; k < kCompleteMarker.size(); ++k) area_[kImageLimit + k] &= kCompleteMarker[k];
    newImage_ = Complete();
    return newImage_;
}

bool FirmwareFlash::TakeNewImage() {
    const bool taken = newImage_;
    newImage_ = false;
    return taken;
}

bool FirmwareFlash::Complete() const {
    return std::equal(kCompleteMarker.begin(), kCompleteMarker.end(), area_.begin() + kImageLimit);
}

}  // namespace tessun::sim
