// Connecting to a simulated meter: what the record asks first and learns, and the full mirror.
#include <gtest/gtest.h>

#include "tests/e2e/link_rig.h"
#include "meterlink/settings_keys.h"

namespace tessun::e2e {
namespace {

// Which region a ReadBlock request reads: 0 header, 1 name, 2 day, 3 hour, 4 minute ring, -1 other.
int ReadRegion(const std::vector<uint8_t>& request, const sim::MeterModel& meter) {
    // The length is checked first because the log also holds one-byte requests such as {14} and
    // {11}, which have no address bytes to read.
    if (request.size() < 5 || request[0] != 7) return -1;
    // The address is little-endian: the bytes 0x00, 0x7F give 0x7F00, the start of the name block.
    const uint32_t address = request[1] | request[2] << 8;
    if (address == 0) return 0;
    if (address == 0x7F00) return 1;
    // The order day, hour, minute makes 2 + k rise in the order in which the rings should be
    // fetched. The descriptors come from the meter's memory at the time of this call, not from
    // when the request was sent.
    const uint32_t offsets[] = {kDayRingDescriptor, kHourRingDescriptor, kMinuteRingDescriptor};
    for (int k = 0; k < 3; ++k) {
        const RingDescriptor d = ReadRingDescriptor(meter.Memory().data(), offsets[k]);
        if (address >= d.base && address < d.base + d.size) return 2 + k;
    }
    return -1;
}

TEST(Connect, LearnsModeVersionHeaderNameThenRingsDayHourMinute) {
    LinkRig rig;
    sim::MeterConfig config;
    config.historyDays = 3;
    config.name = "居間";
    rig.AddMeter(config);
    CTessun& r = rig.Record(0);
    std::vector<int> states;
    // The condition also records the state at each evaluation, so the checks at the end see its
    // whole course and not just the final value.
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            states.push_back(r.MeasurementState());
            return MirrorSettled(r);
        },
        120));

    const auto& requests = rig.Server(0).Requests();
    ASSERT_GE(requests.size(), 5u);
    EXPECT_EQ(requests[0], (std::vector<uint8_t>{14}));
    EXPECT_EQ(requests[1], (std::vector<uint8_t>{11}));
    EXPECT_EQ(ReadRegion(requests[2], rig.Meter(0)), 0);
    EXPECT_EQ(ReadRegion(requests[3], rig.Meter(0)), 1);
    // Starting at 2 lets the first ring read be the day ring. Several reads of one ring are fine:
    // regions 2, 2, 3, 4 pass, while 2, 4, 3 fails at the last one. Header reads, name reads and
    // other requests are below 2 and are skipped.
    int last = 2;
    for (size_t k = 4; k < requests.size(); ++k) {
        const int region = ReadRegion(requests[k], rig.Meter(0));
        if (region < 2) continue;
        EXPECT_GE(region, last) << "request " << k << " goes back to an earlier ring";
        last = region;
    }
    EXPECT_EQ(last, 4);

    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.versionMajor, 1);
    EXPECT_EQ(r.versionMinor, 0);
    EXPECT_EQ(r.measureState, 0);
    EXPECT_EQ(r.MeasurementState(), 0);
    EXPECT_EQ(rig.store.GetProfileString(r.AddressText(), kKeyDeviceName, "?"), "居間");
    // The state may change once, from unknown to stopped: -1, -1, 0, 0 passes, while -1, 1, 0 or
    // 0, -1, 0 fails.
    const auto firstKnown = std::find(states.begin(), states.end(), 0);
    ASSERT_NE(firstKnown, states.end());
    EXPECT_TRUE(std::all_of(states.begin(), firstKnown, [](int s) { return s == -1; }));
    EXPECT_TRUE(std::all_of(firstKnown, states.end(), [](int s) { return s == 0; }));
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
}

// The quiet time of a new link is two seconds from its establishment on the monotonic clock:
// the meter hears the first request in the tick after the poll at which 2000 ms have passed.
TEST(Connect, TheFirstRequestGoesTwoSecondsAfterTheLinkIsEstablished) {
    LinkRig rig;
    rig.AddMeter(sim::MeterConfig());
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return r.IsConnected() != 0; }, 15));
    // Taken right after the tick in which the record was first seen connected, so the measured
    // time can exceed 2000 ms by one tick of 100 ms.
    const int64_t established = rig.clock.Milliseconds();
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.Server(0).Requests().empty(); }, 10));
    const int64_t heard = rig.clock.Milliseconds() - established;
    EXPECT_GE(heard, 2000);
    EXPECT_LE(heard, 2100) << "sent at the first poll at or after 2000 ms, heard in the next tick";
}

TEST(Connect, MeasuringMeterReportsMeasuringAndAnErasedNameClearsTheStoredOne) {
    LinkRig rig;
    sim::MeterConfig config;
    config.measuring = true;
    rig.AddMeter(config);
    CTessun& r = rig.Record(0);
    // The old name is stored before the first tick, so an empty value afterwards can come only
    // from the record clearing it.
    rig.store.WriteProfileString(r.AddressText(), kKeyDeviceName, "古い名前");
    ASSERT_TRUE(rig.RunUntil([&] { return r.MeasurementState() == 1; }, 30));
    EXPECT_EQ(rig.store.GetProfileString(r.AddressText(), kKeyDeviceName, "?"), "");
    EXPECT_EQ(r.DayRingCount(), 0) << "a new meter holds no records";
}

TEST(Connect, FullHistoryMirrorsByteForByte) {
    LinkRig rig;
    sim::MeterConfig config;
    config.historyDays = 40;
    config.name = "台所";
    rig.AddMeter(config);
    CTessun& r = rig.Record(0);
    uint32_t ringEvents = 0;
    // The ring bits are gathered over the whole run because each event may carry just some of
    // them.
    rig.onEvent = [&](size_t, uint32_t events) { ringEvents |= events & (EvDayRing | EvHourRing | EvMinuteRing); };
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 300));
    rig.RunFor(2);
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
    const auto& m = rig.Meter(0).Memory();
    EXPECT_TRUE(std::equal(m.begin(), m.begin() + 128, r.image.begin())) << "header";
    EXPECT_TRUE(std::equal(m.begin() + 0x7F00, m.begin() + 0x7F80, r.image.begin() + 0x7F00)) << "name";
    // Forty days hold 57600 minutes and 960 hours, more than these two rings keep, so their counts
    // stop at 2880 and 768. The day ring still has room and counts all 40.
    EXPECT_EQ(r.MinuteRingCount(), 2880);
    EXPECT_EQ(r.HourRingCount(), 768);
    EXPECT_EQ(r.DayRingCount(), 40);
    EXPECT_GE(r.minuteProgress, r.MinuteRingCount());
    EXPECT_GE(r.hourProgress, r.HourRingCount());
    EXPECT_GE(r.dayProgress, r.DayRingCount());
    EXPECT_EQ(ringEvents, EvDayRing | EvHourRing | EvMinuteRing);
    // The integer division comes first and drops a remainder below 60: a counter of 150 gives 2 *
    // 5 = 10, not 12.
    EXPECT_EQ(r.EnergyMilliwattHours(), rig.Meter(0).EnergyCounter() / 60 * 5);
}

}  // namespace
}  // namespace tessun::e2e
