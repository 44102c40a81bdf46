// The meter's program flash as the update mode sees it: a 64 KB application area at 0x10000
// whose last 4 KB sector holds the end marker at 0x1F000.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessun::sim {

inline constexpr uint32_t kFlashAreaBase = 0x10000;
inline constexpr uint32_t kFlashAreaSize = 0x10000;  // also the value EraseFirmware must carry
inline constexpr uint32_t kImageLimit = 0xF000;      // pieces go below the marker's sector
inline constexpr std::array<uint8_t, 4> kCompleteMarker{0x55, 0xAA, 0x55, 0xAA};

class FirmwareFlash {
public:
    // A flash holding an installed program (marker complete) or a blank one.
    explicit FirmwareFlash(bool installed);

    void Erase();  // the whole area to 0xFF; forgets which pieces arrived
    // A piece at image offset (flash address kFlashAreaBase + offset). Flash cells only lose
    // bits: a byte written twice keeps the AND of both. False when outside the image part.
    bool WritePiece(uint32_t offset, const uint8_t* data, uint32_t length);
    // Flash bytes at an absolute flash address; false outside the area.
    bool Read(uint32_t address, uint32_t length, uint8_t* out) const;
    // Writes the end marker when every byte below length has arrived since the erase;
    // false (and no marker) otherwise, or when length is 0 or beyond the image part.
    bool Finish(uint32_t length);
    bool Complete() const;
    // True once after a finish completed the marker since the last erase: a new image to install.
    bool TakeNewImage();

    const std::vector<uint8_t>& Area() const { return area_; }

private:
    std::vector<uint8_t> area_;
    std::vector<bool> arrived_;
    bool newImage_ = false;
};

}  // namespace tessun::sim
