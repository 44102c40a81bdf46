// Where the simulated meter keeps things in its 32 KB memory; sim/README.md explains the choices.
#pragma once

#include <array>
#include <cstdint>

#include "sim/meter_time.h"
#include "meterlink/ring.h"

namespace tessun::sim {

// Non-zero format word at 0x00: layout version 1 with three rings.
inline constexpr uint32_t kFormatWord = 0x00030001;
// 0x46 holds the parameter of the last StartMeasurement (0xFF before the first one).
inline constexpr uint32_t kStartParameter = 0x46;
// 0x4D..0x52: the meter's clock when measurement last stopped (0xFF while none since the erase).
inline constexpr uint32_t kStopTime = kComparedBytes;

inline constexpr uint32_t kNameArea = 0x7F00;
inline constexpr uint32_t kNameAreaEnd = 0x8000;

enum class RingLevel { Minute = 0, Hour = 1, Day = 2 };
inline constexpr int kRingLevels = 3;

// One row per ring: where it lives, how long one record's period is and how a record is averaged
// from the finer records (or seconds) that it closes.
struct RingLayout {
    uint32_t descriptorOffset;
    uint32_t base;
    uint32_t capacity;    // record slots
    uint32_t recordSize;
    int64_t period;       // seconds covered by one record
    uint32_t divisor;     // finer raw values summed, then divided by this
    constexpr uint32_t End() const { return base + capacity * recordSize; }
};

inline constexpr std::array<RingLayout, kRingLevels> kRings{{
    {kMinuteRingDescriptor, 0x0080, 2880, 8, kMinute, 60},  // two days of minutes
    {kHourRingDescriptor, 0x5A80, 768, 7, kHour, 60},       // 32 days of hours
    {kDayRingDescriptor, 0x6F80, 660, 6, kDay, 24},         // 660 days, to 0x7EF8
}};

inline constexpr const RingLayout& Ring(RingLevel level) { return kRings[static_cast<int>(level)]; }

}  // namespace tessun::sim

namespace tessun::sim {

static_assert(kRings[0].base >= kHeaderReadLength);
static_assert(kRings[0].End() <= kRings[1].base && kRings[1].End() <= kRings[2].base);
static_assert(kRings[2].End() <= kNameArea);
static_assert(kRings[0].capacity >= 2 * 24 * 60 && kRings[1].capacity >= 31 * 24);

}  // namespace tessun::sim
