/*
 * Converts calendar time to local fields and back. The way back runs through Fields and mktime;
 * MakeLocalTime then refuses fields that mktime had to change, while NormalizedLocalTime accepts
 * them.
 */
#include "meterlink/localtime.h"

namespace tessun {

std::tm LocalTime(int64_t t) {
    std::tm out{};
    const time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, &out);
    return out;
}

namespace {

std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Negative leaves it to mktime to find out whether summer time applies.
    t.tm_isdst = -1;
    return t;
}

}  // namespace

int64_t NormalizedLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = Fields(year, month, day, hour, minute, second);
    return static_cast<int64_t>(std::mktime(&t));
}

std::optional<int64_t> MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = Fields(year, month, day, hour, minute, second);
    const time_t made = std::mktime(&t);
    // mktime rewrites t in normal form, so 31 April comes back as 1 May and fails here.
    if (made == static_cast<time_t>(-1) || t.tm_year != year - 1900 || t.tm_mon != month - 1 || t.tm_mday != day ||
        t.tm_hour != hour || t.tm_min != minute)
        return std::nullopt;
    return static_cast<int64_t>(made);
}

}  // namespace tessun
