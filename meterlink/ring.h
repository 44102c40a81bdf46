// The meter memory's header layout, its ring descriptors and the history record layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessun {

// Header offsets.
inline constexpr uint32_t kHeaderWord = 0x00;
inline constexpr uint32_t kMinuteRingDescriptor = 0x04;
inline constexpr uint32_t kHourRingDescriptor = 0x18;
inline constexpr uint32_t kDayRingDescriptor = 0x2C;
inline constexpr uint32_t kEnergyCounter = 0x40;  // 5 bytes, unsigned 40-bit
inline constexpr uint32_t kMeasuringState = 0x45;
inline constexpr uint32_t kStartTime = 0x47;      // 6 bytes: second .. year - 2000
inline constexpr uint32_t kComparedBytes = 0x4D;  // 6 bytes, compared for change only
inline constexpr uint32_t kHeaderLength = 0x53;   // 83 bytes
inline constexpr uint32_t kHeaderReadLength = 128;

struct RingDescriptor {
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t recordSize = 0;
    uint32_t writePosition = 0;
    uint32_t count = 0;
    bool valid = false;

    // Address of the newest record.
    uint32_t NewestRecord() const {
        return base < writePosition ? writePosition - recordSize : base + recordSize * (count - 1);
    }
    bool Contains(uint32_t address, uint32_t length) const {
        return address >= base && uint64_t{address} + length <= uint64_t{base} + size;
    }
};

// Little-endian unsigned field of 1..8 bytes.
uint64_t ReadLe(const uint8_t* bytes, size_t width);

// The five fields of the descriptor at offset and the validity rules.
RingDescriptor ReadRingDescriptor(const uint8_t* image, uint32_t offset);

// A history record of s bytes (6 day, 7 hour, 8 minute, 9 sample): the last three bytes
// are the raw value, the time fields stand before it (year, month, day, hour, minute, second).
bool RecordTimeValid(const uint8_t* record, size_t s);
inline uint32_t RecordRawValue(const uint8_t* record, size_t s) {
    return static_cast<uint32_t>(ReadLe(record + s - 3, 3));
}

}  // namespace tessun
