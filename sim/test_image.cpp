#include "sim/test_image.h"

#include <algorithm>

#include "meterlink/ports.h"

namespace tessun::sim {
namespace {
constexpr size_t kProgramSize = 0xF000;
constexpr uint8_t kTrailer[] = {0x55, 0xAA, 0x55, 0xAA};
}  // namespace

std::vector<uint8_t> SimTestFirmwareImage() {
    std::vector<uint8_t> image(kProgramSize + sizeof kTrailer);
    uint32_t state = 0x2545F491u;
    for (size_t i = 0; i < kProgramSize; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image[i] = static_cast<uint8_t>(state);
    }
    // The marker by which the program offers this image to simulated meters only.
    std::copy(kSimTestImageMarker.begin(), kSimTestImageMarker.end(), image.begin());
    std::copy(std::begin(kTrailer), std::end(kTrailer), image.begin() + kProgramSize);
    return image;
}

}  // namespace tessun::sim
