/*
 * Checks the day, hour, minute and second series, and the spans, that CTessun computes from its
 * memory image and sample buffer. The fixture sets the time zone, lays out three unwritten rings
 * and appends hand-made records, which the tests read back through the series calls. A ring value
 * is expected as raw times five, -1 marks an entry with no matching record, and last is one past
 * the highest filled index. A derived fixture repeats part of this in a zone with clock changes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/meterlink/fakes.h"
#include "meterlink/localtime.h"

namespace tessun::test {
namespace {

// Local time is governed by TZ; each fixture sets its own zone.
struct SeriesTest : ::testing::Test {
    LinkPorts ports;
    CTessun meter{&ports};
    uint32_t next[3] = {0x100, 0x2000, 0x5000};

    // The zone must be in place before a test calls At or Sample, which convert through local
    // time. TZ belongs to the whole process, so one left by an earlier test is overwritten here.
    explicit SeriesTest(const char* tz = "Asia/Tokyo") {
        setenv("TZ", tz, 1);
        tzset();
        // day ring 100 x 6 at 0x100, hour ring 800 x 7 at 0x2000, minute ring 1000 x 8 at 0x5000; all unwritten (0xFF)
        PutDescriptor(meter.image.data(), kDayRingDescriptor, 0x100, 600, 6, 0x100, 100);
        PutDescriptor(meter.image.data(), kHourRingDescriptor, 0x2000, 5600, 7, 0x2000, 800);
        PutDescriptor(meter.image.data(), kMinuteRingDescriptor, 0x5000, 8000, 8, 0x5000, 1000);
        std::fill(meter.image.begin() + 0x100, meter.image.begin() + 0x100 + 600, 0xFF);
        std::fill(meter.image.begin() + 0x2000, meter.image.begin() + 0x2000 + 5600, 0xFF);
        std::fill(meter.image.begin() + 0x5000, meter.image.begin() + 0x5000 + 8000, 0xFF);
    }
    // Appends one record, stamp fields first and then raw in three bytes, so call order decides
    // the addresses. Nothing wraps at the ring end; a test that refills a ring must reset next
    // itself.
    void Put(int ring, std::vector<uint8_t> fields, uint32_t raw) {
        auto record = Cat({fields, Le(raw, 3)});
        std::copy(record.begin(), record.end(), meter.image.begin() + next[ring]);
        next[ring] += static_cast<uint32_t>(record.size());
    }
    void Day(int y, int m, int d, uint32_t raw) { Put(0, {uint8_t(d), uint8_t(m), uint8_t(y - 2000)}, raw); }
    void Hour(int y, int m, int d, int h, uint32_t raw) { Put(1, {uint8_t(h), uint8_t(d), uint8_t(m), uint8_t(y - 2000)}, raw); }
    void Minute(int y, int m, int d, int h, int mi, uint32_t raw) {
        Put(2, {uint8_t(mi), uint8_t(h), uint8_t(d), uint8_t(m), uint8_t(y - 2000)}, raw);
    }
    // Appends to the sample buffer, not a ring. tm_year counts from 1900, so subtracting 100 gives
    // the same offset from 2000 as in the ring records: 115 becomes 15 for 2015.
    void Sample(int64_t t, uint32_t raw) {
        const std::tm tm = LocalTime(t);
        auto& s = meter.samples[meter.sampleCount++];
        s = {uint8_t(tm.tm_sec), uint8_t(tm.tm_min), uint8_t(tm.tm_hour), uint8_t(tm.tm_mday), uint8_t(tm.tm_mon + 1),
             uint8_t(tm.tm_year - 100), uint8_t(raw), uint8_t(raw >> 8), uint8_t(raw >> 16)};
    }
    static int64_t At(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return *MakeLocalTime(y, m, d, h, mi, s); }
};

// The window ends before the start's day of the month returns: 15 January gives 17 + 14 = 31
// entries, 1 February gives 28. From 31 January it takes 1 + 28 days and then a written -1 at 1
// March, hence 30.
TEST_F(SeriesTest, PerDayStops) {
    struct Case {
        int month, day;
        int written;  // entries written before the stop
    } cases[] = {{1, 15, 31}, {2, 1, 28}, {1, 31, 30}};
    for (const auto& c : cases) {
        int values[32];
        // The first -7 left over shows how far the series wrote; -1 could not serve, as it is
        // written for days without a record.
        std::fill(std::begin(values), std::end(values), -7);
        int last = 0;
        meter.PerDaySeries(At(2015, c.month, c.day, 13, 45), values, last);
        int written = 0;
        while (written < 32 && values[written] != -7) ++written;
        EXPECT_EQ(written, c.written) << c.month << "/" << c.day;
    }
}

TEST_F(SeriesTest, PerDayValuesTotalsAndLastIndex) {
    Day(2015, 1, 15, 100);
    Day(2015, 1, 17, 300);
    Day(2015, 2, 14, 1);
    Day(2015, 2, 15, 9999);  // outside the window
    int values[32];
    int last = -1;
    EXPECT_EQ(meter.PerDaySeries(At(2015, 1, 15), values, last), 500 + 1500 + 5);
    EXPECT_EQ(values[0], 500);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 1500);
    EXPECT_EQ(values[30], 5);
    EXPECT_EQ(last, 31);
}

// A window from the 29th to the 31st runs into a short month and stops at the second 1st it
// meets: that entry stays -1 and matches nothing, not even the all-zero slots of a mirror that
// is still being fetched.
TEST_F(SeriesTest, PerDayStopsAtTheSecondFirstOfAMonthWithoutMatchingUnfetchedSlots) {
    std::fill(meter.image.begin() + 0x100, meter.image.begin() + 0x100 + 600, 0);
    struct Case {
        int year, month, day;
        int entries;  // days up to and including the last day of the next month
    } cases[] = {{2015, 1, 29, 31}, {2015, 1, 31, 29}, {2016, 1, 30, 31}, {2015, 3, 31, 31}};
    for (const auto& c : cases) {
        // Records left by the case before could match dates in this one, so the ring and its
        // append position both start afresh.
        std::fill(meter.image.begin() + 0x100, meter.image.begin() + 0x100 + 600, 0);
        next[0] = 0x100;
        for (int k = 0; k < c.entries; ++k) {
            const std::tm t = LocalTime(NormalizedLocalTime(c.year, c.month, c.day + k, 12));
            Day(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 2);
        }
        int values[32];
        std::fill(std::begin(values), std::end(values), -7);
        int last = 0;
        // Raw 2 gives 10 a day. From 29 January 2015 there are 3 + 28 = 31 days, so the -1 lands
        // in values[31] and the array needs 32 entries.
        EXPECT_EQ(meter.PerDaySeries(At(c.year, c.month, c.day), values, last), c.entries * 10) << c.month << "/" << c.day;
        EXPECT_EQ(values[c.entries - 1], 10) << c.month << "/" << c.day;
        EXPECT_EQ(values[c.entries], -1) << c.month << "/" << c.day << ": the entry at the second 1st";
        EXPECT_EQ(last, c.entries) << c.month << "/" << c.day;
    }
}

TEST_F(SeriesTest, DuplicateStampsTheLowerAddressWins) {
    Minute(2015, 3, 5, 12, 0, 10);
    Minute(2015, 3, 5, 12, 0, 20);
    Minute(2015, 3, 5, 12, 59, 30);
    int values[60];
    int last = 0;
    // The start's 42 seconds are dropped: the 12:00 record still lands in entry 0, with raw 10
    // rather than 20.
    EXPECT_EQ(meter.PerMinuteSeries(At(2015, 3, 5, 12, 0, 42), values, last), 50 + 150);
    EXPECT_EQ(values[0], 50);
    EXPECT_EQ(values[59], 150);
    EXPECT_EQ(last, 60);
}

TEST_F(SeriesTest, InvalidRingGivesAnEmptySeries) {
    // The zeroed descriptor makes the ring unusable although a record is stored at 0x2000. The
    // series still overwrites its outputs, while the span call returns 0 and leaves e and l alone.
    PutDescriptor(meter.image.data(), kHourRingDescriptor, 0, 0, 7, 0, 0);
    Hour(2015, 3, 5, 0, 5);
    int values[24];
    int last = 3;
    EXPECT_EQ(meter.PerHourSeries(At(2015, 3, 5), values, last), 0);
    EXPECT_EQ(last, 0);
    for (int v : values) EXPECT_EQ(v, -1);
    int64_t e = 1, l = 2;
    EXPECT_EQ(meter.HourRingSpan(e, l), 0);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(l, 2);
}

TEST_F(SeriesTest, RecordsTooShortForTheirFieldsMatchNothingButTheWindowStillMoves) {
    PutDescriptor(meter.image.data(), kDayRingDescriptor, 0x100, 100, 2, 0x100, 50);
    int values[32];
    int last = 0;
    EXPECT_EQ(meter.PerDaySeries(At(2015, 1, 15), values, last), 0);
    for (int k = 0; k < 31; ++k) EXPECT_EQ(values[k], -1) << k;
}

TEST_F(SeriesTest, PerSecondFillsSingleGaps) {
    const int64_t start = At(2015, 3, 5, 12, 0, 0);
    Sample(start, 20);
    Sample(start + 2, 41);
    Sample(start + 4, 60);
    Sample(start + 7, 80);
    int values[60];
    int last = 99;  // not reset by the series
    // A single missing second takes the truncated mean of its neighbours, 305 / 2 = 152, but the
    // two-second hole at 5 and 6 stays -1. The result is not the sum of the entries, unlike in the
    // ring series.
    EXPECT_EQ(meter.PerSecondSeries(start, values, last), 60);
    EXPECT_EQ(values[1], (100 + 205) / 2);
    EXPECT_EQ(values[3], (205 + 300) / 2);
    EXPECT_EQ(values[5], -1);
    EXPECT_EQ(values[6], -1);
    EXPECT_EQ(values[7], 400);
    EXPECT_EQ(last, 8);
}

TEST_F(SeriesTest, SampleSpan) {
    const int64_t t0 = At(2015, 3, 5, 12, 0, 0);
    int64_t e = 0, l = 0;
    EXPECT_EQ(meter.SampleSpan(e, l), 0);
    EXPECT_EQ(e, 0);
    for (int s = 0; s <= 30; ++s) Sample(t0 + s, 1);
    EXPECT_EQ(meter.SampleSpan(e, l), 0);
    // Both ends are starts of 60-second windows, so the latest lies 59 seconds before the newest
    // sample. Here that is t0 - 29, ahead of the first sample, and the two ends coincide.
    EXPECT_EQ(e, t0 + 30 - 59);
    EXPECT_EQ(l, t0 + 30 - 59);
    meter.sampleCount = 0;
    for (int s = 0; s < 600; ++s) Sample(t0 + 2 * s, 1);
    EXPECT_EQ(meter.SampleSpan(e, l), 541);
    EXPECT_EQ(l, t0 + 1198 - 59);
}

TEST_F(SeriesTest, RingSpans) {
    Day(2015, 1, 20, 1);
    Day(2015, 3, 5, 1);
    int64_t e = 0, l = 0;
    // Day records are rounded down to the first of their month, minute records to the hour and
    // hour records to midnight. The result is the distance in ring steps, here 31 + 28 = 59 days.
    EXPECT_EQ(meter.DayRingSpan(e, l), 59);
    EXPECT_EQ(e, At(2015, 1, 1));
    EXPECT_EQ(l, At(2015, 3, 1));

    Minute(2015, 3, 5, 10, 59, 1);
    Minute(2015, 3, 5, 12, 1, 1);
    Minute(2015, 2, 31, 12, 1, 1);  // no such date: ignored
    EXPECT_EQ(meter.MinuteRingSpan(e, l), 120);
    EXPECT_EQ(e, At(2015, 3, 5, 10));

    Hour(2015, 3, 5, 23, 1);
    Hour(2015, 3, 7, 0, 1);
    EXPECT_EQ(meter.HourRingSpan(e, l), 48);
}

struct DaylightSavingTest : SeriesTest {
    DaylightSavingTest() : SeriesTest("Europe/Berlin") {}
};

// Entries advance by one real hour from local midnight, and the record is found by its local
// stamp. On 29 March entry 2 is therefore 03:00, raw 13; on 25 October entries 2 and 3 both find
// the one 02:00 record, raw 52.
TEST_F(DaylightSavingTest, PerHourFollowsTheLocalClock) {
    // 2015-03-29: 02:00 does not exist in Berlin; 2015-10-25: 02:00 happens twice.
    for (int h = 0; h < 24; ++h) Hour(2015, 3, 29, h, 10 + h);
    int values[24];
    int last = 0;
    meter.PerHourSeries(At(2015, 3, 29), values, last);
    EXPECT_EQ(values[1], 5 * 11);
    EXPECT_EQ(values[2], 5 * 13) << "the skipped hour is skipped";
    EXPECT_EQ(values[22], 5 * 33) << "the day's last hour is entry 22";

    for (int h = 0; h < 24; ++h) Hour(2015, 10, 25, h, 50 + h);
    meter.PerHourSeries(At(2015, 10, 25), values, last);
    EXPECT_EQ(values[2], 5 * 52);
    EXPECT_EQ(values[3], 5 * 52) << "the repeated hour is repeated";
    EXPECT_EQ(values[4], 5 * 53);

    // A per-day window across the change still walks whole dates.
    Day(2015, 10, 24, 1);
    Day(2015, 10, 25, 2);
    Day(2015, 10, 26, 3);
    int days[32];
    // Steps of 24 hours would fail here: midnight on the 25th plus 24 hours is 23:00 the same day,
    // so entry 2 would repeat 10.
    meter.PerDaySeries(At(2015, 10, 24), days, last);
    EXPECT_EQ(days[0], 5);
    EXPECT_EQ(days[1], 10);
    EXPECT_EQ(days[2], 15);
}

TEST_F(DaylightSavingTest, SpansCountRealTimeAndSkipHoursThatDoNotExist) {
    Minute(2015, 3, 29, 1, 30, 1);
    Minute(2015, 3, 29, 2, 30, 1);  // 02:30 does not exist that night
    int64_t e = 0, l = 0;
    EXPECT_EQ(meter.MinuteRingSpan(e, l), 0);
    EXPECT_EQ(l, At(2015, 3, 29, 1)) << "the record of the skipped hour is ignored";
    Minute(2015, 3, 29, 3, 10, 1);
    EXPECT_EQ(meter.MinuteRingSpan(e, l), 60) << "01:00 CET to 03:00 CEST is one hour";
    EXPECT_EQ(e, At(2015, 3, 29, 1));
    EXPECT_EQ(l, At(2015, 3, 29, 3));

    Hour(2015, 3, 28, 5, 1);
    Hour(2015, 3, 29, 2, 1);  // skipped
    Hour(2015, 3, 30, 5, 1);
    EXPECT_EQ(meter.HourRingSpan(e, l), 47) << "the 29th has 23 hours";
    EXPECT_EQ(e, At(2015, 3, 28));
}

}  // namespace
}  // namespace tessun::test
