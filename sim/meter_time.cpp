/*
 * Moves dates between calendar fields, the meter's six-byte stamp and civil seconds. The
 * arithmetic goes through the C library's UTC conversions, so no zone or daylight-saving rule can
 * shift a result.
 */
#include "sim/meter_time.h"

#include <ctime>

namespace tessun::sim {

std::optional<int64_t> CivilFromFields(int second, int minute, int hour, int day, int month, int year) {
    if (second < 0 || second > 59 || minute < 0 || minute > 59 || hour < 0 || hour > 23 || day < 1 ||
        day > 31 || month < 1 || month > 12) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_sec = second;
    fields.tm_min = minute;
    fields.tm_hour = hour;
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    const auto civil = static_cast<int64_t>(timegm(&fields));
    // timegm normalises the fields in place: 31 April comes back as 1 May, so a changed day
    // betrays a date that doesn't exist.
    if (fields.tm_mday != day) return std::nullopt;  // 30 February and the like
    return civil;
}

MeterStamp StampFromCivil(int64_t civil) {
    const time_t t = static_cast<time_t>(civil);
    std::tm fields{};
    gmtime_r(&t, &fields);
    return {static_cast<uint8_t>(fields.tm_sec), static_cast<uint8_t>(fields.tm_min),
            static_cast<uint8_t>(fields.tm_hour), static_cast<uint8_t>(fields.tm_mday),
            static_cast<uint8_t>(fields.tm_mon + 1), static_cast<uint8_t>((fields.tm_year + 1900 - 2000) & 0xFF)};
}

// Reading local fields back as UTC keeps the zone offset in the result: at UTC+9 it is hostSeconds
// + 32400.
int64_t CivilFromHostTime(int64_t hostSeconds) {
    const time_t t = static_cast<time_t>(hostSeconds);
    std::tm fields{};
    localtime_r(&t, &fields);
    return static_cast<int64_t>(timegm(&fields));
}

}  // namespace tessun::sim
