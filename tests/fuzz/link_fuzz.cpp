// The meter link's receive path (the script of link_script.h); afterwards every series and span
// is computed on the resulting record.
#include <cstdlib>

#include "tests/fuzz/link_script.h"

namespace {

using tessun::CTessun;

// Every series, each at the bounds of its own span and at the clock's time, and every span.
void ComputeSeries(const CTessun& m, int64_t now) {
    using Span = int (CTessun::*)(int64_t&, int64_t&) const;
    using Series = int (CTessun::*)(int64_t, int*, int&) const;
    const std::pair<Span, Series> kinds[] = {
        {&CTessun::DayRingSpan, &CTessun::PerDaySeries},
        {&CTessun::HourRingSpan, &CTessun::PerHourSeries},
        {&CTessun::MinuteRingSpan, &CTessun::PerMinuteSeries},
        {&CTessun::SampleSpan, &CTessun::PerSecondSeries},
    };
    for (const auto& [span, series] : kinds) {
        int64_t earliest = now;
        int64_t latest = now;
        (m.*span)(earliest, latest);
        for (const int64_t start : {earliest, latest, now}) {
            int values[60];
            int lastIndex = 0;
            (m.*series)(start, values, lastIndex);
        }
    }
    (void)m.MinuteRingCount();
    (void)m.HourRingCount();
    (void)m.DayRingCount();
    (void)m.MeasurementState();
    (void)m.EnergyMilliwattHours();
    (void)m.ElapsedSinceStart();
    (void)m.Name();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A zone with daylight saving, so that the series meet repeated and skipped hours.
    static const bool zoneSet = (setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), tzset(), true);
    (void)zoneSet;

    tessun::test::LinkFixture rig;
    tessun::fuzz::FuzzInput in(data, size);
    tessun::fuzz::RunLinkScript(rig, in);
    ComputeSeries(rig.meter, rig.clock.Now());
    return 0;
}
