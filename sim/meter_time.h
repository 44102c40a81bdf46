// The meter's calendar: a wall clock without time zone, kept as "civil seconds" (the local
// fields counted as if they were UTC), so that minutes, hours and days are plain divisions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessun::sim {

// second, minute, hour, day (1..31), month (1..12), year - 2000: the meter's stamp order.
using MeterStamp = std::array<uint8_t, 6>;

// Civil seconds of the given fields; nullopt when a field is out of range.
std::optional<int64_t> CivilFromFields(int second, int minute, int hour, int day, int month, int year);
MeterStamp StampFromCivil(int64_t civil);
// The host's local time now, as civil seconds (what a user's SetClock would carry).
int64_t CivilFromHostTime(int64_t hostSeconds);

inline constexpr int64_t kMinute = 60;
inline constexpr int64_t kHour = 3600;
inline constexpr int64_t kDay = 86400;

// Floor division for the period index of a civil time (times before 1970 stay ordered).
inline int64_t PeriodOf(int64_t civil, int64_t length) {
    return civil >= 0 ? civil / length : -((-civil + length - 1) / length);
}

// The meter's clock: set to a civil time at some host time, running with the host from there.
class MeterClock {
public:
    void Set(int64_t civil, int64_t hostNow) {
        civilAtSet_ = civil;
        hostAtSet_ = hostNow;
    }
    int64_t At(int64_t hostNow) const { return civilAtSet_ + (hostNow - hostAtSet_); }

private:
    int64_t civilAtSet_ = 0;
    int64_t hostAtSet_ = 0;
};

}  // namespace tessun::sim
