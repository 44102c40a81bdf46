#include "meterlink/ring.h"

namespace tessun {

uint64_t ReadLe(const uint8_t* bytes, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{bytes[i]} << (8 * i);
    return value;
}

RingDescriptor ReadRingDescriptor(const uint8_t* image, uint32_t offset) {
    RingDescriptor d;
    const uint8_t* at = image + offset;
    d.base = static_cast<uint32_t>(ReadLe(at, 4));
    d.size = static_cast<uint32_t>(ReadLe(at + 4, 4));
    d.recordSize = static_cast<uint32_t>(ReadLe(at + 8, 4));
    d.writePosition = static_cast<uint32_t>(ReadLe(at + 12, 4));
    d.count = static_cast<uint32_t>(ReadLe(at + 16, 4));
    const uint64_t end = uint64_t{d.base} + d.size;
    d.valid = d.size != 0 && d.size < 0x8000 && d.count != 0 && d.recordSize != 0 &&
              uint64_t{d.count} * d.recordSize <= d.size && d.base <= d.writePosition &&
              d.writePosition < end && end < 0x8000 &&
              // the write position names a record slot; between slots every read would miss the ring
              (d.writePosition - d.base) % d.recordSize == 0;
    return d;
}

bool RecordTimeValid(const uint8_t* record, size_t s) {
    if (s < 3) return false;
    const size_t k = s - 3;
    // Field k - back with its range: month, day, hour, minute, second; shorter records stop early.
    struct Bound { size_t back; uint8_t low; uint8_t high; };
    static constexpr Bound kBounds[] = {{2, 1, 12}, {3, 1, 31}, {4, 0, 23}, {5, 0, 59}, {6, 0, 59}};
    for (const auto& b : kBounds) {
        if (k < b.back) break;
        const uint8_t v = record[k - b.back];
        if (v < b.low || v > b.high) return false;
    }
    return true;
}

}  // namespace tessun
