/*
 * Reads a meter's mirrored hour ring straight from its memory image. Each record gets a key that
 * orders it in time, which serves to filter, sort and cut the list.
 */
#include "bridge/hour_records.h"

#include <algorithm>

#include "meterlink/localtime.h"
#include "meterlink/ring.h"

namespace tessun {
namespace {

constexpr size_t kHourRecordSize = 7;  // hour, day, month, year - 2000, value (3 bytes)

uint32_t KeyOf(const uint8_t* r) {
    // Each factor exceeds the largest value of the next field (month 12, day 31, hour 23), so a
    // later hour has a larger key: 2025-06-10 12h gives ((25 * 13 + 6) * 32 + 10) * 24 + 12 =
    // 254460.
    return ((uint32_t{r[3]} * 13 + r[2]) * 32 + r[1]) * 24 + r[0];
}

}  // namespace

bool HourRingMirrored(const CTessun& meter) {
    const RingDescriptor d = meter.ReadRingDescriptor(kHourRingDescriptor);
    if (!d.valid) return false;
    const auto first = meter.fetched.begin() + d.base;
    return std::all_of(first, first + d.count * d.recordSize, [](uint8_t b) { return b == 0xFF; });
}

std::vector<HourRecord> HourRecordsAfter(const CTessun& meter, uint32_t afterKey, size_t limit) {
    std::vector<HourRecord> records;
    const RingDescriptor d = meter.ReadRingDescriptor(kHourRingDescriptor);
    if (!d.valid || d.recordSize != kHourRecordSize) return records;
    for (uint32_t slot = 0; slot < d.count; ++slot) {
        const uint8_t* r = meter.image.data() + d.base + slot * d.recordSize;
        if (!RecordTimeValid(r, kHourRecordSize) || KeyOf(r) <= afterKey) continue;
        const auto start = MakeLocalTime(2000 + r[3], r[2], r[1], r[0]);
        if (!start) continue;
        // The raw value times 5 is the hour's average power in mW, so its energy in mWh.
        records.push_back({KeyOf(r), *start, RecordRawValue(r, kHourRecordSize) * 5 / 1000.0});
    }
    std::sort(records.begin(), records.end(), [](const HourRecord& a, const HourRecord& b) { return a.key < b.key; });
    // Cutting after the sort keeps the oldest, so a caller that passes on the last key gets the
    // rest next time.
    if (records.size() > limit) records.resize(limit);
    return records;
}

}  // namespace tessun
