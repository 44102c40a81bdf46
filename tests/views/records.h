// Meter records built by hand: rings of history records and real-time samples in the mirror.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "meterlink/localtime.h"
#include "tests/support/memory_store.h"
#include "meterlink/ports.h"
#include "meterlink/tessun.h"
#include "tests/support/test_clock.h"

namespace tessun::testing {

inline void PutLe32(CTessun& m, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) m.image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A ring of count slots of s bytes at base, all unwritten (0xFF), with its descriptor.
inline void PutRing(CTessun& m, uint32_t descriptor, uint32_t base, uint32_t s, uint32_t count, uint32_t write) {
    PutLe32(m, descriptor, base);
    PutLe32(m, descriptor + 4, s * count);
    PutLe32(m, descriptor + 8, s);
    PutLe32(m, descriptor + 12, write);
    PutLe32(m, descriptor + 16, count);
    for (uint32_t a = base; a < base + s * count; ++a) m.image[a] = 0xFF;
}

// Writes the record of local time t with a raw value into the slot at address.
inline void PutRecord(uint8_t* slot, uint32_t s, int64_t t, uint32_t raw) {
    const std::tm tm = LocalTime(t);
    const uint8_t fields[6] = {static_cast<uint8_t>(tm.tm_sec),  static_cast<uint8_t>(tm.tm_min),
                               static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_mday),
                               static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_year - 100)};
    const uint32_t timeFields = s - 3;
    for (uint32_t i = 0; i < timeFields; ++i) slot[i] = fields[6 - timeFields + i];
    slot[s - 3] = static_cast<uint8_t>(raw);
    slot[s - 2] = static_cast<uint8_t>(raw >> 8);
    slot[s - 1] = static_cast<uint8_t>(raw >> 16);
}

inline int64_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return *MakeLocalTime(year, month, day, hour, minute, second);
}

// Ring addresses of the meter's layout used by the tests.
inline constexpr uint32_t kMinuteBase = 0x0100;
inline constexpr uint32_t kHourBase = 0x5000;
inline constexpr uint32_t kDayBase = 0x6800;

// A ring of count slots with one record per step from first; later records overwrite the
// oldest slots, as the meter writes them.
inline void FillRing(CTessun& m, uint32_t descriptor, uint32_t base, uint32_t s, int64_t first, int64_t step,
                     uint32_t records, uint32_t count, uint32_t (*raw)(uint32_t)) {
    PutRing(m, descriptor, base, s, count, base + s * (records % count));
    for (uint32_t i = 0; i < records; ++i) PutRecord(m.image.data() + base + s * (i % count), s, first + step * i, raw(i));
}

// Stores a real-time sample of local time t.
inline void PutSample(CTessun& m, int64_t t, uint32_t raw) {
    PutRecord(m.samples[m.sampleCount % kSampleCapacity].data(), kSampleSize, t, raw);
    ++m.sampleCount;
}

// Puts the C library in another time zone for the life of the object, then back in the one before.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* before = std::getenv("TZ");
        hadZone_ = before != nullptr;
        if (hadZone_) before_ = before;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (hadZone_)
            setenv("TZ", before_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool hadZone_ = false;
    std::string before_;
};


}  // namespace tessun::testing
