// Calendar dates without time zones: day arithmetic for month windows and their day numbers.
#pragma once

#include <cstdint>

namespace tessun {

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(int64_t days);
inline CivilDate AddDays(CivilDate date, int64_t days) { return CivilFromDays(DaysFromCivil(date) + days); }

// The local date of a calendar time.
CivilDate LocalDate(int64_t t);
// The calendar time `days` local dates after t at t's local time of day; t + days x 86400
// when that time does not exist on the new date.
int64_t AddLocalDays(int64_t t, int64_t days);
// Whole local dates from a to b (negative when b is earlier).
int64_t LocalDaysBetween(int64_t a, int64_t b);

}  // namespace tessun
