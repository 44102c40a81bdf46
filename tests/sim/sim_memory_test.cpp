// The meter's memory as a client reads it: header, rings filled and wrapped, averages, the
// counter, the clock, measurement control and the name area.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/sim/sim_fixture.h"

namespace tessun::simtest {
namespace {

// Reads the simulated meter's memory over the link and compares it with values the tests work out
// for themselves. Most tests open a meter, let the manual clock run through Advance, then copy the
// memory or its header and decode it with RingAt and RecordsInTimeOrder. Such a copy does not
// follow the meter, so it is read again after each change. Expected record times are civil
// seconds, local fields counted as UTC. kNoTime is what the start and stop stamps at 0x47 and 0x4D
// hold while unset.
const std::vector<uint8_t> kNoTime(6, 0xFF);

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)};
}

// Turns a stamp of second, minute, hour, day, month and year since 2000 into civil seconds. tm
// counts months from 0 and years from 1900, so {5, 0, 0, 29, 2, 24} becomes month 1 and year 124,
// which is 2024-02-29 00:00:05.
int64_t StampCivil(const std::vector<uint8_t>& s) {
    std::tm t{};
    t.tm_sec = s[0];
    t.tm_min = s[1];
    t.tm_hour = s[2];
    t.tm_mday = s[3];
    t.tm_mon = s[4] - 1;
    t.tm_year = 100 + s[5];
    return static_cast<int64_t>(timegm(&t));
}

// One exact step between neighbours rules out gaps, duplicates and a wrong join where the ring
// wraps. An empty list or a single record passes, so the count needs its own check.
void ExpectConsecutive(const std::vector<Record>& records, int64_t step, const char* ring) {
    for (size_t k = 1; k < records.size(); ++k) {
        ASSERT_EQ(records[k].civil - records[k - 1].civil, step) << ring << " record " << k;
    }
}

TEST_F(MeterLinkTest, NewMeterHasEmptyRingsAndErasedName) {
    Open();
    const auto m = ReadMemory();
    EXPECT_NE(Le(m, 0, 4), 0u);
    // A record is its time fields and a three-byte value: five time bytes from minute to year for
    // a minute, four for an hour and three for a day.
    const uint32_t sizes[3] = {8, 7, 6};
    const uint32_t offsets[3] = {kMinuteDescriptor, kHourDescriptor, kDayDescriptor};
    for (int k = 0; k < 3; ++k) {
        const RingView r = RingAt(m, offsets[k]);
        EXPECT_EQ(r.recordSize, sizes[k]);
        EXPECT_EQ(r.count, 0u);
        EXPECT_EQ(r.writePosition, r.base);
        EXPECT_TRUE(std::all_of(m.begin() + r.base, m.begin() + r.base + r.size, [](uint8_t b) { return b == 0xFF; }));
    }
    EXPECT_EQ(Le(m, 0x40, 4) | m[0x44], 0u);
    EXPECT_EQ(m[0x45], 0);
    EXPECT_EQ(Slice(m, 0x47, 6), kNoTime);
    EXPECT_EQ(Slice(m, 0x4D, 6), kNoTime);
    EXPECT_EQ(Slice(m, 0x7F00, 256), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(Slice(m, 0x53, 0x80 - 0x53), std::vector<uint8_t>(0x80 - 0x53, 0xFF)) << "never written";
}

TEST_F(MeterLinkTest, RingsAreLaidOutInsideTheMemoryWithoutOverlap) {
    sim::MeterConfig config;
    // RingView::Valid refuses a ring with no records, and one day of history puts records in all
    // three.
    config.historyDays = 1;
    Open(config);
    const auto h = Header();
    std::vector<std::pair<uint32_t, uint32_t>> spans{{0, 0x53}, {0x7F00, 0x8000}};
    for (uint32_t offset : {kMinuteDescriptor, kHourDescriptor, kDayDescriptor}) {
        const RingView r = RingAt(h, offset);
        EXPECT_TRUE(r.Valid());
        EXPECT_EQ(r.size % r.recordSize, 0u);
        spans.push_back({r.base, r.base + r.size});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t k = 1; k < spans.size(); ++k) EXPECT_LE(spans[k - 1].second, spans[k].first);
    // Room for at least two days of minutes, 2880 records, and 31 days of hours, 744.
    EXPECT_GE(RingAt(h, kMinuteDescriptor).size / 8, 2u * 24 * 60);
    EXPECT_GE(RingAt(h, kHourDescriptor).size / 7, 31u * 24);
}

TEST_F(MeterLinkTest, HistoryFillsRingsInOrderAndWrapsTheMinuteRing) {
    sim::MeterConfig config;
    config.historyDays = 3;
    Open(config);
    const auto m = ReadMemory();
    const RingView minute = RingAt(m, kMinuteDescriptor);
    const RingView hour = RingAt(m, kHourDescriptor);
    const RingView day = RingAt(m, kDayDescriptor);
    ASSERT_TRUE(minute.Valid() && hour.Valid() && day.Valid());
    EXPECT_EQ(minute.count * 8, minute.size) << "three days of minutes overfill the ring";
    // With the write position away from the base, the oldest record lies inside the ring, and
    // RecordsInTimeOrder has to join two parts.
    EXPECT_NE(minute.writePosition, minute.base);
    EXPECT_NEAR(hour.count, 72, 1);
    EXPECT_NEAR(day.count, 3, 1);

    const auto minutes = RecordsInTimeOrder(m, minute);
    const auto hours = RecordsInTimeOrder(m, hour);
    const auto days = RecordsInTimeOrder(m, day);
    ExpectConsecutive(minutes, 60, "minute");
    ExpectConsecutive(hours, 3600, "hour");
    ExpectConsecutive(days, 86400, "day");
    // At 12:00:20 the stop closes minute 12:00 after 20 seconds. Hour 12 has not ended, so the
    // newest hour record is 11:00.
    const int64_t civilNow = sim::CivilFromHostTime(clock_.Now());
    EXPECT_EQ(minutes.back().civil, civilNow / 60 * 60) << "the history stopped now, closing this minute";
    EXPECT_EQ(hours.back().civil, civilNow / 3600 * 3600 - 3600);
    for (const Record& r : minutes) {
        EXPECT_GE(r.raw * 5, 1000u);
        EXPECT_LT(r.raw * 5, 1500000u);
    }
}

TEST_F(MeterLinkTest, HoursAverageTheirMinutesAndDaysTheirHours) {
    sim::MeterConfig config;
    config.historyDays = 3;
    Open(config);
    const auto m = ReadMemory();
    const auto minutes = RecordsInTimeOrder(m, RingAt(m, kMinuteDescriptor));
    const auto hours = RecordsInTimeOrder(m, RingAt(m, kHourDescriptor));
    const auto days = RecordsInTimeOrder(m, RingAt(m, kDayDescriptor));
    int checkedHours = 0;
    for (const Record& h : hours) {
        uint64_t sum = 0;
        int n = 0;
        for (const Record& r : minutes) {
            if (r.civil >= h.civil && r.civil < h.civil + 3600) sum += r.raw, ++n;
        }
        // The minute ring reaches back less far than the hour ring, so older hours have lost some
        // or all of their minutes and cannot be checked.
        if (n != 60) continue;
        EXPECT_EQ(h.raw, sum / 60);
        ++checkedHours;
    }
    // Keeps the skipping above from emptying the test: two days of minutes cover well over 40
    // whole hours.
    EXPECT_GE(checkedHours, 40);
    int checkedDays = 0;
    for (const Record& d : days) {
        uint64_t sum = 0;
        int n = 0;
        for (const Record& h : hours) {
            if (h.civil >= d.civil && h.civil < d.civil + 86400) sum += h.raw, ++n;
        }
        if (n != 24) continue;
        EXPECT_EQ(d.raw, sum / 24);
        ++checkedDays;
    }
    EXPECT_GE(checkedDays, 1);
}

TEST_F(MeterLinkTest, CounterAgreesWithTheMinuteHistory) {
    sim::MeterConfig config;
    config.historyDays = 1;
    config.measuring = true;
    Open(config);
    auto sumOfMinutes = [&] {
        const auto m = ReadMemory();
        const auto records = RecordsInTimeOrder(m, RingAt(m, kMinuteDescriptor));
        return std::accumulate(records.begin(), records.end(), uint64_t{0},
                               [](uint64_t s, const Record& r) { return s + r.raw; });
    };
    auto counter = [&] {
        const auto h = Header();
        return uint64_t{Le(h, 0x40, 4)} | uint64_t{h[0x44]} << 32;
    };
    // The ring has room for 1440 minutes and ten more, so no record is overwritten and the sum
    // covers the whole history. The checks fall 20 seconds into a minute, which shows that the
    // running minute is not counted yet.
    EXPECT_EQ(RingAt(Header(), kMinuteDescriptor).count, 1440u);
    EXPECT_EQ(counter(), sumOfMinutes());
    Advance(10 * 60);
    EXPECT_EQ(RingAt(Header(), kMinuteDescriptor).count, 1450u);
    EXPECT_EQ(counter(), sumOfMinutes());
}

TEST_F(MeterLinkTest, ClockRunsFromWhereSetClockPutIt) {
    Open();
    Do(SetClockRequest(50, 59, 23, 28, 2, 2024));
    Advance(15);
    const auto reading = Do({8});
    ASSERT_EQ(reading.size(), 17u);
    EXPECT_EQ(Slice(reading, 11, 6), (std::vector<uint8_t>{5, 0, 0, 29, 2, 24})) << "into the leap day";
    Do(SetClockRequest(0, 0, 12, 1, 1, 2030));
    // One hour, one minute and one second take 12:00:00 to 13:01:01.
    Advance(3600 + 61);
    EXPECT_EQ(Slice(Do({8}), 11, 6), (std::vector<uint8_t>{1, 1, 13, 1, 1, 30}));
}

TEST_F(MeterLinkTest, RecordsCarryTheSetClocksTimeAcrossMidnight) {
    Open();
    Do(SetClockRequest(50, 59, 23, 28, 2, 2024));
    Do({2, 30});
    Advance(130);  // to 00:02:00 on the 29th
    const auto m = ReadMemory();
    const auto minutes = RecordsInTimeOrder(m, RingAt(m, kMinuteDescriptor));
    const auto hours = RecordsInTimeOrder(m, RingAt(m, kHourDescriptor));
    const auto days = RecordsInTimeOrder(m, RingAt(m, kDayDescriptor));
    const int64_t lastMinuteOfFebruary28 = *sim::CivilFromFields(0, 59, 23, 28, 2, 2024);
    // The measurement touches 23:59, 00:00 and 00:01, three minute records. Midnight closes hour
    // 23 and the 28th, while hour 0 and the 29th are still open.
    ASSERT_EQ(minutes.size(), 3u);
    EXPECT_EQ(minutes[0].civil, lastMinuteOfFebruary28);
    EXPECT_EQ(minutes[2].civil, lastMinuteOfFebruary28 + 120);
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(hours[0].civil, lastMinuteOfFebruary28 - 59 * 60);
    // An hour is the sum of its minutes over 60, however few were recorded, so a single minute
    // gives a sixtieth of its value.
    EXPECT_EQ(hours[0].raw, minutes[0].raw / 60) << "one partial minute in that hour";
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].civil, *sim::CivilFromFields(0, 0, 0, 28, 2, 2024));
    EXPECT_EQ(Slice(m, 0x47, 6), (std::vector<uint8_t>{50, 59, 23, 28, 2, 24})) << "start time";
}

TEST_F(MeterLinkTest, ClockSetKeepsThePeriodsItStaysInOpenAndClosesThoseItLeaves) {
    // Starting on a whole minute keeps the counts exact: the stop at 12:20:00 leaves no partial
    // minute to record.
    clock_.Set(HostTime(2025, 6, 10, 12, 0, 0));
    Open();
    Do({2, 30});
    Advance(20 * 60);
    Do({3});
    // Going from 12:20 to 12:30 stays within the hour and the day, so both remain open. Hour 12
    // then gathers 20 + 30 = 50 minutes, whose sum is still divided by 60.
    Do(SetClockRequest(0, 30, 12, 10, 6, 2025));
    Do({2, 30});
    Advance(35 * 60);  // to 13:05 on the meter's clock
    auto m = ReadMemory();
    auto minutes = RecordsInTimeOrder(m, RingAt(m, kMinuteDescriptor));
    auto hours = RecordsInTimeOrder(m, RingAt(m, kHourDescriptor));
    const int64_t noon = *sim::CivilFromFields(0, 0, 12, 10, 6, 2025);
    ASSERT_EQ(minutes.size(), 20u + 35u);
    ASSERT_EQ(hours.size(), 1u) << "a stop and a start within one hour, the clock set between them";
    EXPECT_EQ(hours[0].civil, noon);
    uint64_t noonMinutes = 0;
    uint64_t allMinutes = 0;
    for (const Record& r : minutes) {
        allMinutes += r.raw;
        if (r.civil < noon + 3600) noonMinutes += r.raw;
    }
    EXPECT_EQ(hours[0].raw, noonMinutes / 60);
    EXPECT_EQ(RingAt(m, kDayDescriptor).count, 0u) << "the day still runs";
    EXPECT_EQ(Le(m, 0x40, 4) | uint64_t{m[0x44]} << 32, allMinutes);

    Advance(30);
    // The jump from 13:05:30 to 00:10 leaves the minute, the hour and the day, so all three are
    // closed: a 56th minute, the hour 13:00 and the day of the 10th, whose two hours are summed
    // and divided by 24.
    Do(SetClockRequest(0, 10, 0, 11, 6, 2025));  // into the next day
    m = ReadMemory();
    minutes = RecordsInTimeOrder(m, RingAt(m, kMinuteDescriptor));
    hours = RecordsInTimeOrder(m, RingAt(m, kHourDescriptor));
    const auto days = RecordsInTimeOrder(m, RingAt(m, kDayDescriptor));
    ASSERT_EQ(minutes.size(), 20u + 35u + 1u) << "the open minute 13:05";
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[1].civil, noon + 3600);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].civil, noon - 12 * 3600);
    EXPECT_EQ(days[0].raw, (hours[0].raw + hours[1].raw) / 24);
}

TEST_F(MeterLinkTest, RealTimeReadingsArePlausibleHouseholdLoads) {
    Open();
    for (int k = 0; k < 6 * 24; ++k) {
        const auto r = Do({8});
        ASSERT_EQ(r.size(), 17u);
        // Current comes in 1/128 mA, voltage in mV and power in steps of 5 mW. Milliwatts over
        // volts are milliamperes: 200000 mW at 100 V make 2000 mA, with 1 % and 1 mA of tolerance.
        const double milliamperes = Le(r, 2, 3) / 128.0;
        const double volts = Le(r, 5, 3) / 1000.0;
        const double milliwatts = Le(r, 8, 3) * 5.0;
        EXPECT_GT(volts, 95.0);
        EXPECT_LT(volts, 106.0);
        EXPECT_GT(milliwatts, 1000.0);
        EXPECT_LT(milliwatts, 1500000.0);
        EXPECT_NEAR(milliamperes, milliwatts / volts, milliwatts / volts * 0.01 + 1);
        EXPECT_EQ(StampCivil(Slice(r, 11, 6)), sim::CivilFromHostTime(clock_.Now()));
        clock_.Pass(600);
        server_->Step();
    }
}

TEST_F(MeterLinkTest, StartStopAndEraseShowInTheHeader) {
    Open();
    Do(SetClockRequest(0, 0, 8, 1, 3, 2025));
    Do({2, 30});
    auto h = Header();
    EXPECT_EQ(h[0x45], 1);
    EXPECT_EQ(h[0x46], 30);
    EXPECT_EQ(Slice(h, 0x47, 6), (std::vector<uint8_t>{0, 0, 8, 1, 3, 25}));
    EXPECT_EQ(Slice(h, 0x4D, 6), kNoTime);
    // 185 seconds end at 08:03:05, so the stop closes a fourth minute that ran for five seconds.
    Advance(185);
    Do({3});
    h = Header();
    EXPECT_EQ(h[0x45], 0);
    EXPECT_EQ(Slice(h, 0x4D, 6), (std::vector<uint8_t>{5, 3, 8, 1, 3, 25})) << "stop time";
    EXPECT_EQ(RingAt(h, kMinuteDescriptor).count, 4u) << "three whole minutes and the stopped one";
    Do({3});
    EXPECT_EQ(Header(), h) << "a second stop changes nothing";

    // This minute puts the restart at 08:04:05, so a start stamp still at 08:00:00 shows that it
    // was kept. The erase below then moves it to 08:04:05.
    Advance(60);
    Do({2, 30});
    h = Header();
    EXPECT_EQ(h[0x45], 1);
    EXPECT_EQ(Slice(h, 0x47, 6), (std::vector<uint8_t>{0, 0, 8, 1, 3, 25})) << "the history goes on";
    EXPECT_EQ(Slice(h, 0x4D, 6), kNoTime);
    Do({2, 30});
    EXPECT_EQ(Header(), h) << "a second start changes nothing";

    Do({5});
    const auto m = ReadMemory();
    for (uint32_t offset : {kMinuteDescriptor, kHourDescriptor, kDayDescriptor}) {
        const RingView r = RingAt(m, offset);
        EXPECT_EQ(r.count, 0u);
        EXPECT_EQ(r.writePosition, r.base);
        EXPECT_TRUE(std::all_of(m.begin() + r.base, m.begin() + r.base + r.size, [](uint8_t b) { return b == 0xFF; }));
    }
    EXPECT_EQ(Le(m, 0x40, 4) | m[0x44], 0u);
    EXPECT_EQ(m[0x45], 1) << "erasing does not stop a measurement";
    EXPECT_EQ(Slice(m, 0x47, 6), (std::vector<uint8_t>{5, 4, 8, 1, 3, 25})) << "it starts afresh";
}

TEST_F(MeterLinkTest, NameAreaTakesTheNameWriteAndReadsItBack) {
    Open();
    // The 82 bytes for 0x7F00 are 40 UTF-16 units and a closing zero unit; units the text does not
    // use are zero too.
    std::vector<uint8_t> write{12, 0x00, 0x7F, 82, 0};
    std::vector<uint8_t> name(82, 0);
    const std::u16string text = u"居間のテレビ";
    for (size_t k = 0; k < text.size(); ++k) {
        name[2 * k] = static_cast<uint8_t>(text[k]);
        name[2 * k + 1] = static_cast<uint8_t>(text[k] >> 8);
    }
    write.insert(write.end(), name.begin(), name.end());
    Do(write);
    const auto back = Read(0x7F00, 128);
    EXPECT_EQ(Slice(back, 0, 82), name);
    EXPECT_EQ(Slice(back, 82, 46), std::vector<uint8_t>(46, 0xFF)) << "bytes the write did not reach stay erased";
}

TEST_F(MeterLinkTest, ConfiguredNameIsStoredAsUtf16) {
    sim::MeterConfig config;
    config.name = "台所";
    Open(config);
    const auto back = Read(0x7F00, 128);
    EXPECT_EQ(Slice(back, 0, 6), (std::vector<uint8_t>{0xF0, 0x53, 0x40, 0x62, 0, 0}));
}

TEST_F(MeterLinkTest, ConfiguredNameIsCutAt40UnitsWithoutHalfASurrogatePair) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    const struct {
        size_t letters;
        size_t keptUnits;
    } cases[] = {{38, 40}, {39, 39}};
    // With 38 letters the pair fills units 39 and 40 and the b falls away. With 39 letters the
    // pair would need unit 41, so it goes as a whole, and the b does not move up into the free
    // place.
    for (const auto& c : cases) {
        sim::MeterConfig config;
        config.name = std::string(c.letters, 'a') + emoji + "b";
        Open(config);
        const auto area = Read(0x7F00, 128);
        EXPECT_EQ(Slice(area, 2 * c.keptUnits, 2), (std::vector<uint8_t>{0, 0})) << c.letters;
        EXPECT_EQ(model_->Name(), std::string(c.letters, 'a') + (c.keptUnits > c.letters ? emoji : ""));
    }
}

TEST_F(MeterLinkTest, ScriptedLoadPushesAMinuteOver1500Watts) {
    sim::MeterConfig config;
    config.measuring = true;
    Open(config);
    // From 12:00:20 this runs 40 seconds, so the scripted minute and the recorded one cover the
    // same 60 seconds.
    Advance(60 - sim::CivilFromHostTime(clock_.Now()) % 60);  // to the start of a minute
    const auto before = Header();
    const int64_t from = model_->CivilNow();
    // 1600000 mW become 320000 units of 5 mW, in the minute record and in the counter alike. The
    // script no longer applies at from + 60, when the last reading is taken.
    model_->Profile().Script(from, from + 60, 1600000);
    Advance(60);
    const auto m = ReadMemory();
    const auto minutes = RecordsInTimeOrder(m, RingAt(m, kMinuteDescriptor));
    ASSERT_FALSE(minutes.empty());
    EXPECT_EQ(minutes.back().civil, from);
    EXPECT_EQ(minutes.back().raw * 5, 1600000u);
    EXPECT_EQ(Le(m, 0x40, 4) - Le(before, 0x40, 4), 1600000u / 5);
    EXPECT_EQ(Le(Do({8}), 8, 3) * 5 < 1500000u, true) << "the load is back to normal";
}

}  // namespace
}  // namespace tessun::simtest
