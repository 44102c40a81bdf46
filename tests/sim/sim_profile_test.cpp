// The household load behind the simulated plug: minute means that hold exactly, plausible values.
#include <gtest/gtest.h>

#include "sim/power_profile.h"

namespace tessun::simtest {
namespace {

// Adds the 60 raw values of one minute, counted in minutes since the epoch; the 64-bit sum leaves
// ample room for 60 values.
uint64_t SumOfSeconds(const sim::PowerProfile& p, int64_t minute) {
    uint64_t sum = 0;
    for (int64_t t = minute * 60; t < minute * 60 + 60; ++t) sum += p.RawAt(t);
    return sum;
}

TEST(PowerProfile, MinuteMeanIsTheMeanOfItsSeconds) {
    sim::PowerProfile p(5);
    const int64_t first = 1'750'000'000 / 60;
    // Steps of 7 minutes give 1440 samples over the week and, as 7 and 60 share no factor, reach
    // each minute of the hour.
    for (int64_t m = first; m < first + 7 * 24 * 60; m += 7) {
        // The integer division drops the remainder, so MinuteRaw has to round down as well.
        ASSERT_EQ(p.MinuteRaw(m), SumOfSeconds(p, m) / 60) << m;
    }
    // The scripted load straddles a minute boundary, filling the last 30 seconds of one minute and
    // the first 30 of the next, so both means mix scripted and natural load.
    p.Script(first * 60 + 30, first * 60 + 90, 1600000);
    EXPECT_EQ(p.MinuteRaw(first), SumOfSeconds(p, first) / 60);
    EXPECT_EQ(p.MinuteRaw(first + 1), SumOfSeconds(p, first + 1) / 60);
    // Script takes milliwatts while raw values count steps of 5 mW: 1600000 becomes 320000. The
    // end second is exclusive, as the next check shows.
    EXPECT_EQ(p.RawAt(first * 60 + 30), 1600000u / 5);
    EXPECT_NE(p.RawAt(first * 60 + 90), 1600000u / 5);
}

TEST(PowerProfile, AWeekOfHouseholdLoad) {
    sim::PowerProfile p(9);
    const int64_t firstDay = 1'750'000'000 / 86400;
    for (int64_t day = firstDay; day < firstDay + 7; ++day) {
        uint64_t raw = 0;
        uint32_t low = UINT32_MAX;
        uint32_t high = 0;
        for (int64_t m = day * 1440; m < (day + 1) * 1440; ++m) {
            const uint32_t r = p.MinuteRaw(m);
            raw += r;
            low = std::min(low, r);
            high = std::max(high, r);
        }
        // Sums minute means, so times 5 gives milliwatt-minutes, over 60 milliwatt-hours, over a
        // million kilowatt-hours. A steady 100 W is raw 20000, or 28800000 a day, which gives 2.4.
        const double kilowattHours = raw * 5.0 / 60 / 1e6;
        EXPECT_GT(kilowattHours, 1.0);
        EXPECT_LT(kilowattHours, 5.0);
        EXPECT_GT(low * 5, 4000u);
        EXPECT_LT(high * 5, 1500000u) << "natural loads stay below the warning";
        EXPECT_GT(high * 5, 500000u) << "a kettle or the like most days";
    }
    for (int64_t t = firstDay * 86400; t < (firstDay + 1) * 86400; t += 97) {
        EXPECT_GT(p.MillivoltsAt(t), 98000u);
        EXPECT_LT(p.MillivoltsAt(t), 103000u);
    }
}

}  // namespace
}  // namespace tessun::simtest
