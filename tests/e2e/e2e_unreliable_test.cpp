// Meters and desktops as they really behave: a meter that hangs, a clock that is set, a late
// answer, an erase while a read is under way, links that keep dropping, a meter switched off for
// a while or replaced. The record must never show what is not so, never stall, never start over.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/link_rig.h"

namespace tessun::e2e {
namespace {

// Every mirrored byte equals the meter's and every other byte is empty: no stale record is left.
::testing::AssertionResult NothingStale(const CTessun& r, const sim::MeterModel& meter) {
    for (uint32_t a = 0; a < kMemorySize; ++a) {
        const bool fetched = r.fetched[a] == 0xFF;
        if (fetched ? r.image[a] != meter.Memory()[a] : r.image[a] != 0) {
            return ::testing::AssertionFailure() << "byte 0x" << std::hex << a << (fetched ? " mirrored" : " unmirrored")
                                                 << " holds " << int(r.image[a]) << ", the meter " << int(meter.Memory()[a]);
        }
    }
    return ::testing::AssertionSuccess();
}

// A simulated meter with this many days of records, measuring or not; its record.
CTessun& AddMeter(LinkRig& rig, int historyDays, bool measuring, const std::string& endpoint = "tcp:127.0.0.1:0") {
    sim::MeterConfig config;
    config.historyDays = historyDays;
    config.measuring = measuring;
    return rig.Record(rig.AddMeter(config, endpoint));
}

bool Settled(const CTessun& r, int state) { return MirrorSettled(r) && r.MeasurementState() == state; }

int Count(const std::vector<std::vector<uint8_t>>& requests, size_t from, const std::vector<uint8_t>& request) {
    return static_cast<int>(std::count(requests.begin() + static_cast<long>(from), requests.end(), request));
}

// A meter that hangs while measuring keeps its link open and answers nothing. The record must
// not go on showing it connected and measuring with a frozen power value: within the idleness
// limit it is closed, and it is connected again by itself once the meter answers again.
TEST(Unreliable, AMeterThatGoesSilentIsShownDisconnectedAndConnectedAgainByItself) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 1, true);
    bool status = false;
    rig.onEvent = [&](size_t, uint32_t events) { status = status || (events & EvStatus); };
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 120));

    rig.Server(0).SetSilent(true);
    status = false;
    const int64_t silentFrom = rig.clock.Milliseconds();
    ASSERT_TRUE(rig.RunUntil([&] { return !r.IsConnected(); }, 60)) << "still connected to a silent meter";
    EXPECT_LE(rig.clock.Milliseconds() - silentFrom, 7000) << "closed within the idleness limit";
    EXPECT_TRUE(status) << "the list learns of it";
    EXPECT_EQ(r.reconnect, 1u) << "tried again as a lost link is";
    EXPECT_EQ(r.MeasurementState(), -1);
    rig.RunFor(20);
    EXPECT_NE(r.MeasurementState(), 1) << "a hung meter is never shown measuring";

    rig.Server(0).SetSilent(false);
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 60)) << "not connected again without the user";
    const int32_t samples = r.sampleCount;
    rig.RunFor(10);
    EXPECT_GE(r.sampleCount - samples, 8) << "readings flow again";
}

// A meter that hangs on every link some seconds after it opened (the simulator's --silent-after):
// each hung link is closed and the next one made by itself, for as long as it goes on.
TEST(Unreliable, AMeterThatHangsOnEveryLinkIsConnectedAgainEachTime) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 0, true);
    rig.Server(0).SilentAfter(30);
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 30));
    bool gaveUp = false;
    int32_t readings = 0, lastCount = r.sampleCount;
    for (int64_t k = 0; k < 600 * 10; ++k) {
        rig.Tick();
        gaveUp = gaveUp || (!r.IsConnected() && !r.reconnect);
        if (r.sampleCount > lastCount) ++readings;
        lastCount = r.sampleCount;
    }
    EXPECT_FALSE(gaveUp) << "the owner would have shown kStringConnectFailed";
    EXPECT_GE(rig.Server(0).Connections(), 15) << "a link every 30 s and a little";
    EXPECT_GE(readings, 250) << "readings between the hangs";
}

// A clock set by hand, by time synchronisation or after a resume moves the calendar clock. The
// link times its intervals on the monotonic clock, so it neither drops nor stops sending.
TEST(Unreliable, AStepOfTheCalendarClockNeitherDropsNorHoldsBackTheLink) {
    for (const int64_t step : {int64_t{3600}, int64_t{-3600}, int64_t{6}}) {
        LinkRig rig;
        CTessun& r = AddMeter(rig, 1, true);
        ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 120)) << step;
        const int connections = rig.Server(0).Connections();
        const size_t requests = rig.Server(0).Requests().size();
        const int32_t samples = r.sampleCount;
        rig.clock.StepCalendar(step);
        rig.RunFor(30);
        EXPECT_TRUE(r.IsConnected()) << step;
        EXPECT_EQ(rig.Server(0).Connections(), connections) << step << ": the link stayed up";
        EXPECT_GE(r.sampleCount - samples, 25) << step << ": a reading every second";
        EXPECT_GE(rig.Server(0).Requests().size() - requests, 30u) << step;
    }
}

// One late answer: the request goes out again meanwhile, so two answers come for it. The second
// one must not be taken for the answer to the next request, or every later request goes out twice.
TEST(Unreliable, ALateAnswerDoesNotDoubleEveryLaterRequest) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 1, false);
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 0) && r.inFlight.opcode == 0 && r.requestFlags == 0; }, 120));

    const size_t from = rig.Server(0).Requests().size();
    rig.Server(0).DelayAnswers(15, 1);  // 1.5 s for the next answer alone: EraseData's
    r.StartWithErase();
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 20));
    const auto& requests = rig.Server(0).Requests();
    EXPECT_GE(Count(requests, from, {5}), 2) << "the late EraseData again, as it was not answered in time";
    int setClocks = 0;
    for (size_t k = from; k < requests.size(); ++k) setClocks += requests[k][0] == 1;
    // The stale answer may share a read with SetClock's answer, which is then lost and asked again.
    EXPECT_LE(setClocks, 2);
    EXPECT_EQ(Count(requests, from, {2, 30}), 1) << "StartMeasurement once";
    EXPECT_EQ(Count(requests, from, {7, 0, 0, 128, 0}), 1) << "one header read";
    rig.RunFor(5);
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
}

// Start with erase empties the mirror while a ring read may be under way. Its answer, holding
// records from before the erase, must not be stored.
TEST(Unreliable, AnAnswerToAReadSentBeforeTheEraseIsNotStored) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 3, false);
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            const RingDescriptor d = r.ReadRingDescriptor(kMinuteRingDescriptor);
            return d.valid && r.inFlight.opcode == 7 && d.Contains(r.inFlight.address, r.inFlight.length);
        },
        120));
    // The minute-ring read has just gone out; its answer comes half a second late.
    rig.Server(0).DelayAnswers(5, 1);
    r.StartWithErase();
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 60));
    rig.RunFor(2);
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
    EXPECT_TRUE(NothingStale(r, rig.Meter(0)));
}

// A flaky link that drops every 20 s: each reconnection goes on from what the mirror holds, so
// a full 40-day meter is mirrored completely and its pages can show the whole history.
TEST(Unreliable, AFortyDayMeterBehindALinkThatDropsEveryTwentySecondsIsMirroredWhole) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 40, true);
    bool settled = false;
    for (int64_t tick = 1; tick <= 300 * 10 && !settled; ++tick) {
        rig.Tick();
        if (tick % 200 == 0) rig.Server(0).CloseLink();
        settled = Settled(r, 1) && HeaderEqualsMeter(r, rig.Meter(0));
    }
    ASSERT_TRUE(settled) << "minute ring at " << r.minuteProgress << " of " << r.MinuteRingCount();
    EXPECT_GE(rig.Server(0).Connections(), 2) << "more than one link was needed";
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
    // The pages scroll over what the spans give: the same as over the meter's own memory.
    CTessun meter;
    meter.image = rig.Meter(0).Memory();
    int64_t earliest = 0;
    int64_t latest = 0;
    int64_t from = 0;
    int64_t to = 0;
    EXPECT_EQ(r.DayRingSpan(earliest, latest), meter.DayRingSpan(from, to));
    EXPECT_EQ(r.HourRingSpan(earliest, latest), meter.HourRingSpan(from, to));
    EXPECT_EQ(r.MinuteRingSpan(earliest, latest), meter.MinuteRingSpan(from, to));
}

// The same address, but the meter was restarted with other records and the same layout: what
// its header shows changed is fetched anew and nothing of the old meter survives.
TEST(Unreliable, AMeterRestartedWithOtherRecordsLeavesNoStaleRecord) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 5, false, rig.UnixEndpoint("meter"));
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 0); }, 120));

    rig.StopMeter(0);
    sim::MeterConfig other;
    other.historyDays = 3;
    other.seed = 77;
    rig.ReplaceMeter(0, other);
    rig.RunFor(5);
    rig.StartMeter(0);
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 0); }, 120));
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
    EXPECT_TRUE(NothingStale(r, rig.Meter(0)));
}

// Left disconnected as long as its minute ring spans or longer, a measuring meter overwrote that
// ring whole; its descriptor may still look as if it had only moved on. The ring is read anew.
TEST(Unreliable, AMeterLeftAloneAsLongAsItsMinuteRingSpansIsReadAnew) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 3, true);
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1); }, 120));

    r.Close();  // the user disconnects
    rig.RunFor(1);
    // Exactly the two days the minute ring spans: its write position is back where it was and
    // its descriptor looks unchanged, though every record in it is new.
    const RingDescriptor before = ReadRingDescriptor(rig.Meter(0).Memory().data(), kMinuteRingDescriptor);
    rig.clock.Pass(2 * 86400);
    rig.Server(0).Step();
    const RingDescriptor after = ReadRingDescriptor(rig.Meter(0).Memory().data(), kMinuteRingDescriptor);
    EXPECT_EQ(after.writePosition, before.writePosition);
    EXPECT_EQ(after.count, before.count);
    r.reconnect = 1;  // and connects two days later
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 1) && HeaderEqualsMeter(r, rig.Meter(0)); }, 120));
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
    EXPECT_TRUE(NothingStale(r, rig.Meter(0)));
}

// A meter switched off for 30 s (out of range, restarting, an adapter still powering up) is
// connected again without the user, attempt after attempt, and no failure is reported.
TEST(Unreliable, AMeterBackAfterThirtySecondsIsConnectedAgainByItself) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 1, false, rig.UnixEndpoint("meter"));
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 0); }, 120));

    rig.StopMeter(0);
    bool gaveUp = false;
    for (int k = 0; k < 300; ++k) {
        rig.Tick();
        gaveUp = gaveUp || (!r.IsConnected() && !r.reconnect);
    }
    rig.StartMeter(0);
    ASSERT_TRUE(rig.RunUntil([&] {
        gaveUp = gaveUp || (!r.IsConnected() && !r.reconnect);
        return Settled(r, 0);
    }, 60));
    EXPECT_FALSE(gaveUp) << "the owner would have shown kStringConnectFailed";
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
}

// Automatic attempts go on for five minutes; then the connection is given up once.
TEST(Unreliable, AMeterThatStaysAwayIsGivenUpAfterFiveMinutes) {
    LinkRig rig;
    CTessun& r = AddMeter(rig, 0, false, rig.UnixEndpoint("meter"));
    ASSERT_TRUE(rig.RunUntil([&] { return Settled(r, 0); }, 120));

    rig.StopMeter(0);
    ASSERT_TRUE(rig.RunUntil([&] { return !r.IsConnected(); }, 10));
    const int64_t lost = rig.clock.Milliseconds();
    ASSERT_TRUE(rig.RunUntil([&] { return !r.reconnect; }, 400));
    const int64_t away = rig.clock.Milliseconds() - lost;
    EXPECT_GE(away, 300000);
    EXPECT_LE(away, 312000);
    rig.RunFor(30);
    EXPECT_FALSE(r.reconnect) << "given up for good";
}

}  // namespace
}  // namespace tessun::e2e
