// A day of measuring with the owner's timers, and the user's measurement and naming commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/e2e/link_rig.h"
#include "sim/meter_time.h"
#include "meterlink/settings_keys.h"

namespace tessun::e2e {
namespace {

// Turns a sample's first six bytes into civil seconds, so that two samples can be subtracted. The
// year byte counts from 2000: 24 means 2024. The bytes must form a valid date, as the result is
// dereferenced without a check.
int64_t SampleCivil(const std::array<uint8_t, kSampleSize>& s) {
    return *sim::CivilFromFields(s[0], s[1], s[2], s[3], s[4], 2000 + s[5]);
}

// 671 days: every ring is full; during the next day the minute and hour rings' write positions
// run past the ring's end and start again at its base, and the day ring overwrites its oldest.
constexpr int kWrappingHistoryDays = 671;

TEST(Measuring, ADayAcrossRingWrapsStaysMirroredWithASamplePerSecond) {
    LinkRig rig;
    sim::MeterConfig config;
    config.historyDays = kWrappingHistoryDays;
    config.measuring = true;
    rig.AddMeter(config);
    CTessun& r = rig.Record(0);
    sim::MeterModel& meter = rig.Meter(0);
    int readings = 0;
    // The mask strips the other event bits, so an event that carries more than its opcode still
    // counts. Opcode 8 is the reading.
    rig.onEvent = [&](size_t, uint32_t events) { readings += (events & EvOpcodeMask) == 8; };
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r) && r.MeasurementState() == 1; }, 120));
    ASSERT_TRUE(MirrorEqualsMeter(r, meter));

    // At six in the evening a heater pushes one minute over 1500 W.
    const int64_t civilStart = meter.CivilNow();
    // Dividing and multiplying by 86400 cuts the time back to midnight; 18 * 3600 = 64800 seconds
    // are then added. The meter's clock must start before 18:00, or the minute would already be
    // over when it is scripted.
    const int64_t warmMinute = (civilStart / 86400 * 86400) + 18 * 3600;
    meter.Profile().Script(warmMinute, warmMinute + 60, 1650000);

    // The index order here is minute, hour, day, the order used by lastWrite and wrapped below.
    const uint32_t offsets[] = {kMinuteRingDescriptor, kHourRingDescriptor, kDayRingDescriptor};
    uint32_t lastWrite[3];
    bool wrapped[3] = {false, false, false};
    // Reads the descriptor from the meter's live memory at each call, so the values change as the
    // meter writes records.
    auto descriptor = [&](int k) { return ReadRingDescriptor(meter.Memory().data(), offsets[k]); };
    for (int k = 0; k < 3; ++k) lastWrite[k] = descriptor(k).writePosition;
    const uint32_t dayCountBefore = descriptor(2).count;
    const uint32_t dayWriteBefore = descriptor(2).writePosition;
    const int readingsBefore = readings;
    int rereads = 0;
    int compared = 0;
    bool rereadPending = false;
    size_t noticesBeforeWarmMinute = 0;
    // A full day crosses midnight whatever the starting time; the extra five minutes leave time
    // for re-reads after it.
    constexpr int64_t kSeconds = 86400 + 300;
    for (int64_t tick = 0; tick < kSeconds * 10; ++tick) {
        rig.Tick();
        if (rig.Ticks() % 300 == 0) rereadPending = true;
        // Updated until the scripted minute is over and then left alone, so it ends as the number
        // of notices of any kind up to that point.
        if (meter.CivilNow() < warmMinute + 60) noticesBeforeWarmMinute = rig.notices.Ids().size();
        for (int k = 0; k < 3; ++k) {
            const uint32_t w = descriptor(k).writePosition;
            // Within a ring the write position rises with each record and falls only when it
            // starts again at the base. Looking at every tick keeps a wrap from being missed.
            if (w < lastWrite[k]) wrapped[k] = true;
            lastWrite[k] = w;
        }
        if (rereadPending && MirrorSettled(r)) {
            // Cleared whether or not the comparison below takes place, so each re-read counts at
            // most once.
            rereadPending = false;
            ++rereads;
            if (!HeaderEqualsMeter(r, meter)) continue;  // the meter wrote a record meanwhile
            ++compared;
            ASSERT_TRUE(MirrorEqualsMeter(r, meter)) << "after the re-read at tick " << rig.Ticks();
        }
    }
    EXPECT_TRUE(wrapped[0]) << "minute ring";
    EXPECT_TRUE(wrapped[1]) << "hour ring";
    EXPECT_EQ(descriptor(2).count, dayCountBefore) << "a full day ring keeps its count";
    EXPECT_EQ(descriptor(2).writePosition, dayWriteBefore + 6) << "midnight overwrote the oldest day";
    // 86700 seconds hold 2890 intervals of 30 seconds, so at most 20 may pass without a settled
    // mirror.
    EXPECT_GE(rereads, 2870);
    // Of 2890 re-reads at least 2601 must really be compared, so skipping on a changed header
    // cannot hollow out the test.
    EXPECT_GE(compared, rereads * 9 / 10);

    EXPECT_GE(readings - readingsBefore, kSeconds - 5) << "a reading every second";
    // The walk below takes sampleHead as the oldest sample, which needs a full buffer, hence
    // ASSERT.
    ASSERT_EQ(r.sampleCount, kSampleCapacity);
    for (int k = 1; k < kSampleCapacity; ++k) {
        // The modulo carries the walk past the end of the array: k = 1 compares the samples at
        // sampleHead and the one after it, and the last step ends just before sampleHead.
        const auto& older = r.samples[(r.sampleHead + k - 1) % kSampleCapacity];
        const auto& newer = r.samples[(r.sampleHead + k) % kSampleCapacity];
        ASSERT_EQ(SampleCivil(newer) - SampleCivil(older), 1) << "sample " << k;
    }

    const std::vector<int> ids = rig.notices.Ids();
    const auto warnings = std::count(ids.begin(), ids.end(), kStringPowerWarning);
    EXPECT_EQ(noticesBeforeWarmMinute, 0u) << "no warning before the minute over 1500 W";
    EXPECT_GE(warnings, 1);
    EXPECT_LE(warnings, 3) << "only while that minute is the newest";
}

class Commands : public ::testing::Test {
protected:
    // Each test starts with a stopped, fully mirrored meter, so requests logged after its mark
    // stem from its own commands or from routine traffic. If this ASSERT fails, GoogleTest skips
    // the test body.
    void SetUp() override {
        sim::MeterConfig config;
        config.historyDays = 3;
        rig.AddMeter(config);
        ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 120));
    }
    CTessun& r() { return rig.Record(0); }
    sim::MeterModel& meter() { return rig.Meter(0); }
    // The opcodes the meter received from request index from on.
    std::vector<int> OpcodesSince(size_t from) {
        std::vector<int> ops;
        const auto& requests = rig.Server(0).Requests();
        for (size_t k = from; k < requests.size(); ++k) ops.push_back(requests[k][0]);
        return ops;
    }
    // Removes requests whose place in the log depends on timing, such as keep-alives (21) or
    // readings (8), so the rest can be compared with a fixed order. The list is passed by value
    // and the caller's copy stays as it is.
    std::vector<int> Without(std::vector<int> ops, std::initializer_list<int> dropped) {
        ops.erase(std::remove_if(ops.begin(), ops.end(),
                                 [&](int op) { return std::find(dropped.begin(), dropped.end(), op) != dropped.end(); }),
                  ops.end());
        return ops;
    }
    LinkRig rig;
};

TEST_F(Commands, StartWithEraseThenStopThenStart) {
    // The log only grows, so its present size marks where the requests of the next command begin.
    size_t mark = rig.Server(0).Requests().size();
    const int64_t asked = sim::CivilFromHostTime(rig.clock.Now());
    r().StartWithErase();
    ASSERT_TRUE(rig.RunUntil([&] { return r().MeasurementState() == 1; }, 20));
    const auto ops = Without(OpcodesSince(mark), {21});
    ASSERT_GE(ops.size(), 4u);
    // The leading 5 is the erase; a plain start later in this test sends 1, 2, 7 alone. Only four
    // opcodes are compared, since further reads may follow.
    EXPECT_EQ(std::vector<int>(ops.begin(), ops.begin() + 4), (std::vector<int>{5, 1, 2, 7}));
    EXPECT_TRUE(meter().Measuring());
    EXPECT_EQ(meter().EnergyCounter(), 0u);
    EXPECT_EQ(r().MinuteRingCount(), 0) << "the erased meter holds no records";
    EXPECT_EQ(meter().CivilNow(), sim::CivilFromHostTime(rig.clock.Now())) << "SetClock carried the local time";
    const uint8_t* s = &meter().Memory()[kStartTime];
    const int64_t started = *sim::CivilFromFields(s[0], s[1], s[2], s[3], s[4], 2000 + s[5]);
    EXPECT_GE(started, asked);
    EXPECT_LE(started, asked + 5);
    EXPECT_TRUE(std::equal(s, s + 6, &r().image[kStartTime])) << "the mirror shows the start time";

    rig.RunFor(3 * 60 + 20);  // three minute records, and re-reads that fetch them
    // The meter is still measuring, so a settled mirror can be one record behind. Matching headers
    // mark a moment at which the two can be compared.
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && HeaderEqualsMeter(r(), meter()); }, 40));
    EXPECT_GE(r().MinuteRingCount(), 3);
    EXPECT_TRUE(MirrorEqualsMeter(r(), meter()));
    EXPECT_GT(r().EnergyMilliwattHours(), 0u);
    // At least 200 seconds of measuring at one sample a second leave a margin of about ten.
    EXPECT_GT(r().sampleCount, 190);

    mark = rig.Server(0).Requests().size();
    r().Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return r().MeasurementState() == 0; }, 20));
    // Only the first opcode is fixed, since reads follow the stop. A reading may still slip in
    // before it and is dropped.
    EXPECT_EQ(Without(OpcodesSince(mark), {8}).front(), 3);
    EXPECT_FALSE(meter().Measuring());
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()); }, 20));
    EXPECT_TRUE(MirrorEqualsMeter(r(), meter())) << "the stopped minute is mirrored too";
    const int32_t minutes = r().MinuteRingCount();
    EXPECT_NE(r().image[kComparedBytes], 0xFF) << "the stop time";

    // Lets requests left over from the stop go out before the mark, because the next check
    // compares the complete list.
    rig.RunFor(3);
    mark = rig.Server(0).Requests().size();
    r().Start();
    ASSERT_TRUE(rig.RunUntil([&] { return r().MeasurementState() == 1; }, 20));
    EXPECT_EQ(Without(OpcodesSince(mark), {21}), (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(r().MinuteRingCount(), minutes) << "a start without erase keeps the history";
}

// Right after an erase the hour and day rings hold no record yet, so their newest records
// cannot be re-read. A stop then must still leave a link that keeps itself alive.
TEST_F(Commands, StopSoonAfterAnEraseKeepsTheLinkAlive) {
    r().StartWithErase();
    ASSERT_TRUE(rig.RunUntil([&] { return r().MeasurementState() == 1; }, 20));
    // Long enough for a minute to be completed, but far short of the hour that a full hourly
    // record needs.
    rig.RunFor(90);
    r().Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return r().MeasurementState() == 0; }, 20));
    const size_t mark = rig.Server(0).Requests().size();
    rig.RunFor(60);
    EXPECT_TRUE(r().IsConnected()) << "request flags left: 0x" << std::hex << r().requestFlags;
    const auto ops = OpcodesSince(mark);
    // 60 seconds at one keep-alive every 5 seconds make 12; 10 allows for the edges of the
    // interval.
    EXPECT_GE(std::count(ops.begin(), ops.end(), 21), 10) << "a keep-alive every 5 seconds";
    // IsConnected would also be true after a drop and a reconnection; a count of one shows that
    // the first link lasted.
    EXPECT_EQ(rig.Server(0).Connections(), 1);
}

TEST_F(Commands, RenameWritesTheMeterAndReadsItBack) {
    const size_t mark = rig.Server(0).Requests().size();
    r().SetName("台所のテレビ");
    // The state is already 0 from SetUp, so the cleared request flags are what shows that both the
    // write and the read back are done.
    ASSERT_TRUE(rig.RunUntil([&] { return r().MeasurementState() == 0 && r().requestFlags == 0; }, 20));
    const auto& requests = rig.Server(0).Requests();
    // Copied because the keep-alives are taken out next, while the server's log must stay as it
    // is.
    std::vector<std::vector<uint8_t>> sent(requests.begin() + static_cast<long>(mark), requests.end());
    sent.erase(std::remove_if(sent.begin(), sent.end(), [](const auto& q) { return q[0] == 21; }), sent.end());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], 12);
    EXPECT_EQ(sent[0].size(), 5u + 82);
    // Address 0x7F00 and length 128, both little-endian: the whole name block is read back, not
    // just the 82 bytes written after the five-byte head.
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{7, 0x00, 0x7F, 128, 0}));
    EXPECT_EQ(meter().Name(), "台所のテレビ");
    EXPECT_EQ(rig.store.GetProfileString(r().AddressText(), kKeyDeviceName, "?"), "台所のテレビ");
    EXPECT_TRUE(std::equal(meter().Memory().begin() + 0x7F00, meter().Memory().begin() + 0x7F80,
                           r().image.begin() + 0x7F00));
}

}  // namespace
}  // namespace tessun::e2e
