// Local-time conversions through the C library, so that TZ governs them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace tessun {

std::tm LocalTime(int64_t t);
// The calendar time of local fields (month 1..12, full year), or nullopt when the fields
// name no existing local time (31 February, an hour skipped by a clock change).
std::optional<int64_t> MakeLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The same, with out-of-range fields carried over as mktime does (day 32 is the next month's 1st).
int64_t NormalizedLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace tessun
