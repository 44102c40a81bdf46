// History series and spans over the memory rings and the real-time samples.
#include <algorithm>
#include <climits>
#include <cstring>

#include "meterlink/localtime.h"
#include "meterlink/tessun.h"

namespace tessun {

namespace {

constexpr int kPowerScale = 5;

// How a series or span reads one ring: which fields a step matches, how far it steps,
// and to what a record's time is reduced for the span.
enum class Unit { Day, Hour, Minute };
struct UnitRow {
    Unit unit;
    uint32_t descriptor;
    int entries;
    size_t matchedFields;  // time fields in front of the value: day..year, hour..year, minute..year
    int64_t step;
    int64_t spanDivisor;
};
constexpr UnitRow kUnits[] = {
    {Unit::Day, kDayRingDescriptor, 32, 3, 86400, 86400},
    {Unit::Hour, kHourRingDescriptor, 24, 4, 3600, 3600},
    {Unit::Minute, kMinuteRingDescriptor, 60, 5, 60, 60},
};

const UnitRow& RowOf(Unit u) { return kUnits[static_cast<int>(u)]; }

// t's local fields in record order (second, minute, hour, day, month, year - 2000), the
// last `fields` of which a record of that many time fields carries.
std::array<uint8_t, 6> StampOf(const std::tm& t) {
    return {static_cast<uint8_t>(t.tm_sec), static_cast<uint8_t>(t.tm_min), static_cast<uint8_t>(t.tm_hour),
            static_cast<uint8_t>(t.tm_mday), static_cast<uint8_t>(t.tm_mon + 1),
            static_cast<uint8_t>(t.tm_year + 1900 - 2000)};
}

int32_t ClampToInt32(double total) {
    if (total >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (total <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(total);
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The start of the record's period reduced as the span wants it, or nullopt when the record's
// fields name no local time. Memoised per day, since neighbouring records share their day: on a
// day of 24 hours every hour exists and lies at midnight + hour x 3600, so the C library is asked
// only twice a day, and hour by hour only on the days of a clock change.
class SpanTimes {
public:
    explicit SpanTimes(Unit unit) : unit_(unit) {}

    std::optional<int64_t> Of(const uint8_t* record, size_t s) {
        const int year = record[s - 4] + 2000;
        const int month = record[s - 5];
        const int day = record[s - 6];
        if (day > DaysInMonth(year, month)) return std::nullopt;
        if (unit_ == Unit::Day) {
            const int monthKey = year * 13 + month;
            if (monthKey != monthKey_) {
                monthKey_ = monthKey;
                monthStart_ = NormalizedLocalTime(year, month, 1);
            }
            return monthStart_;
        }
        const int dayKey = (year * 13 + month) * 32 + day;
        if (dayKey != dayKey_) {
            dayKey_ = dayKey;
            dayStart_ = NormalizedLocalTime(year, month, day);
            regularDay_ = NormalizedLocalTime(year, month, day + 1) - dayStart_ == 86400;
        }
        if (unit_ == Unit::Hour && regularDay_) return dayStart_;
        const int hour = record[s - 7];
        if (regularDay_) return dayStart_ + int64_t{hour} * 3600;
        // An hour skipped by a clock change names no local time.
        const std::optional<int64_t> hourStart = MakeLocalTime(year, month, day, hour);
        if (!hourStart) return std::nullopt;
        return unit_ == Unit::Hour ? dayStart_ : *hourStart;
    }

private:
    Unit unit_;
    int monthKey_ = -1;
    int64_t monthStart_ = 0;
    int dayKey_ = -1;
    int64_t dayStart_ = 0;
    bool regularDay_ = true;
};

// A record's or a step's time fields packed most significant first (year .. minute), so that
// packed keys order as times do.
uint64_t PackFields(const uint8_t* fields, size_t count) {
    uint64_t key = 0;
    for (size_t i = count; i-- > 0;) key = (key << 8) | fields[i];
    return key;
}

int RingSeries(const CTessun& m, Unit unit, int64_t start, int* values, int& lastIndex) {
    const UnitRow& row = RowOf(unit);
    const std::tm startTm = LocalTime(start);
    lastIndex = 0;
    int64_t t = NormalizedLocalTime(startTm.tm_year + 1900, startTm.tm_mon + 1, startTm.tm_mday,
                                    unit == Unit::Day ? 0 : startTm.tm_hour, unit == Unit::Minute ? startTm.tm_min : 0);
    const RingDescriptor d = m.ReadRingDescriptor(row.descriptor);
    const size_t s = d.recordSize;
    const bool scannable = d.valid && s >= row.matchedFields + 3;

    // The steps of the window and the local fields each one matches.
    std::array<uint64_t, 60> keys{};  // the most steps of any unit
    int visited = 0;
    bool firstOfMonthMet = false;
    for (int k = 0; k < row.entries; ++k) {
        values[k] = -1;
        const std::tm tm = LocalTime(t);
        if (unit == Unit::Day && tm.tm_mday == 1) {
            if (firstOfMonthMet) break;  // this entry stays -1 and is not matched
            firstOfMonthMet = true;
        }
        visited = k + 1;
        const std::array<uint8_t, 6> stamp = StampOf(tm);
        keys[k] = PackFields(stamp.data() + 6 - row.matchedFields, row.matchedFields);
        if (d.valid) {
            // Whole calendar days, so that a 23- or 25-hour day neither repeats nor skips a date.
            t = unit == Unit::Day ? NormalizedLocalTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1) : t + row.step;
        }
        if (unit == Unit::Day && k > 0 && LocalTime(t).tm_mday == startTm.tm_mday) break;
    }
    if (!scannable) return 0;

    // One pass over the slots in address order: each step takes the first record with its fields.
    const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.begin() + visited);
    const uint64_t low = *lowest;
    const uint64_t high = *highest;
    int unmatched = visited;
    const uint8_t* slot = m.image.data() + d.base;
    for (uint32_t i = 0; i < d.count && unmatched > 0; ++i, slot += s) {
        const uint64_t key = PackFields(slot + s - 3 - row.matchedFields, row.matchedFields);
        if (key < low || key > high) continue;
        for (int k = 0; k < visited; ++k) {
            if (keys[k] != key || values[k] != -1) continue;
            values[k] = static_cast<int>(RecordRawValue(slot, s)) * kPowerScale;
            --unmatched;
        }
    }
    double total = 0.0;
    for (int k = 0; k < visited; ++k) {
        if (values[k] == -1) continue;
        total += values[k];
        lastIndex = k + 1;
    }
    return ClampToInt32(total);
}

int RingSpan(const CTessun& m, Unit unit, int64_t& earliest, int64_t& latest) {
    const UnitRow& row = RowOf(unit);
    const RingDescriptor d = m.ReadRingDescriptor(row.descriptor);
    if (!d.valid || d.recordSize < row.matchedFields + 3) return 0;
    const size_t s = d.recordSize;
    SpanTimes times(unit);
    bool any = false;
    int64_t lo = 0;
    int64_t hi = 0;
    const uint8_t* slot = m.image.data() + d.base;
    for (uint32_t i = 0; i < d.count; ++i, slot += s) {
        if (!RecordTimeValid(slot, s)) continue;
        const std::optional<int64_t> t = times.Of(slot, s);
        if (!t) continue;
        if (!any || *t < lo) lo = *t;
        if (!any || *t > hi) hi = *t;
        any = true;
    }
    if (!any) return 0;
    earliest = lo;
    latest = hi;
    return static_cast<int>((hi - lo) / row.spanDivisor);
}

}  // namespace

int CTessun::PerDaySeries(int64_t start, int* values, int& lastIndex) const {
    return RingSeries(*this, Unit::Day, start, values, lastIndex);
}

int CTessun::PerHourSeries(int64_t start, int* values, int& lastIndex) const {
    return RingSeries(*this, Unit::Hour, start, values, lastIndex);
}

int CTessun::PerMinuteSeries(int64_t start, int* values, int& lastIndex) const {
    return RingSeries(*this, Unit::Minute, start, values, lastIndex);
}

int CTessun::PerSecondSeries(int64_t start, int* values, int& lastIndex) const {
    constexpr int kEntries = 60;
    int64_t t = start;
    for (int k = 0; k < kEntries; ++k, ++t) {
        values[k] = -1;
        const std::array<uint8_t, 6> stamp = StampOf(LocalTime(t));
        for (int i = 0; i < sampleCount; ++i) {
            const auto& sample = samples[(sampleHead + i) % kSampleCapacity];
            if (std::memcmp(sample.data(), stamp.data(), stamp.size()) != 0) continue;
            values[k] = static_cast<int>(RecordRawValue(sample.data(), kSampleSize)) * kPowerScale;
            lastIndex = k + 1;
        }
    }
    for (int k = 1; k < kEntries - 1; ++k)
        if (values[k] == -1 && values[k - 1] != -1 && values[k + 1] != -1) values[k] = (values[k - 1] + values[k + 1]) / 2;
    return kEntries;
}

int CTessun::DayRingSpan(int64_t& earliest, int64_t& latest) const { return RingSpan(*this, Unit::Day, earliest, latest); }

int CTessun::HourRingSpan(int64_t& earliest, int64_t& latest) const { return RingSpan(*this, Unit::Hour, earliest, latest); }

int CTessun::MinuteRingSpan(int64_t& earliest, int64_t& latest) const {
    return RingSpan(*this, Unit::Minute, earliest, latest);
}

int CTessun::SampleSpan(int64_t& earliest, int64_t& latest) const {
    bool any = false;
    int64_t lo = 0;
    int64_t hi = 0;
    for (int i = 0; i < sampleCount; ++i) {
        const uint8_t* s = samples[i].data();
        if (!PlausibleStamp(s)) continue;
        const int64_t t = NormalizedLocalTime(s[5] + 2000, s[4], s[3], s[2], s[1], s[0]);
        if (!any || t < lo) lo = t;
        if (!any || t > hi) hi = t;
        any = true;
    }
    if (!any) return 0;
    const int64_t spread = hi - lo;
    if (spread > 600) lo = hi - 600;
    if (spread < 60) lo = hi - 59;
    hi -= 59;
    earliest = lo;
    latest = hi;
    return hi - lo > 0 ? static_cast<int>(hi - lo) : 0;
}

}  // namespace tessun
