// A faulty link and several meters at once: the mirror still ends equal to each meter's memory.
#include <gtest/gtest.h>

#include "tests/e2e/link_rig.h"
#include "meterlink/settings_keys.h"

namespace tessun::e2e {
namespace {

using sim::Fault;

// Per answer: 2 % lost, 2 % bad checksum, 5 % split, 1 % merged, 2 % refused, 0.1 % link closed.
const sim::FaultRates kRealisticRates{0.02, 0.02, 0.05, 0.01, 0.02, 0.001};

// The scripted close hits the 120th ReadBlock (opcode 7), whatever the random rates do, so at
// least one reconnection in mid-fetch is certain. The random faults strike in addition to it.
TEST(Faults, RealisticRatesAndALinkClosedMidFetchLoseNothing) {
    LinkRig rig;
    sim::MeterConfig config;
    config.historyDays = 40;
    config.name = "居間";
    sim::FaultPlan plan(kRealisticRates, 11);
    plan.Script(Fault::Close, 7, 120);  // in the middle of the minute ring
    rig.AddMeter(config, "tcp:127.0.0.1:0", std::move(plan));
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r) && r.MeasurementState() == 0; }, 900));
    rig.RunFor(3);
    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(0)));
    EXPECT_EQ(rig.store.GetProfileString(r.AddressText(), kKeyDeviceName, "?"), "居間");
    EXPECT_GE(rig.Server(0).Connections(), 2) << "the record reconnected";
    const auto& struck = rig.Server(0).Faults().Struck();
    // Without this check the test could pass on a run in which some kind of fault did not occur at
    // all.
    for (Fault f : {Fault::Drop, Fault::BadChecksum, Fault::Split, Fault::Merge, Fault::Status, Fault::Close}) {
        EXPECT_GT(struck[static_cast<size_t>(f)], 0) << "fault " << static_cast<int>(f) << " never struck";
    }
}

TEST(Faults, MeasuringThroughAFaultyLinkKeepsTheMirrorCurrent) {
    LinkRig rig;
    sim::MeterConfig config;
    config.historyDays = 3;
    config.measuring = true;
    rig.AddMeter(config, "tcp:127.0.0.1:0", sim::FaultPlan(kRealisticRates, 5));
    CTessun& r = rig.Record(0);
    sim::MeterModel& meter = rig.Meter(0);
    int compared = 0;
    bool pending = true;
    // 45 minutes at ten ticks a second are 27000 ticks. A comparison falls due every 300 ticks,
    // which gives 90, and one more at the start.
    for (int64_t tick = 0; tick < 45 * 60 * 10; ++tick) {
        rig.Tick();
        if (rig.Ticks() % 300 == 0) pending = true;
        if (!pending || !MirrorSettled(r)) continue;
        // Cleared before the header check, so a skipped comparison is not retried until the next
        // multiple of 300 ticks. While the mirror is unsettled, pending stays set instead and the
        // comparison waits.
        pending = false;
        // The measuring meter may have written a record after the header was read. The mirror is
        // then merely behind, not wrong, so this round does not count.
        if (!HeaderEqualsMeter(r, meter)) continue;
        ++compared;
        ASSERT_TRUE(MirrorEqualsMeter(r, meter)) << "at tick " << rig.Ticks();
    }
    // Of at most 91 comparisons, 60 must take place; otherwise the loop could pass by skipping
    // nearly all of them.
    EXPECT_GE(compared, 60);
    EXPECT_EQ(r.sampleCount, kSampleCapacity);
}

TEST(Meters, FourAtOnceEachMirroredInTheSameTicks) {
    LinkRig rig;
    const int days[] = {1, 3, 10, 40};
    const char* names[] = {"居間", "台所", "寝室", "書斎"};
    // Port 0 asks the system for a free port, so the two TCP meters do not collide. The other two
    // use Unix sockets, which covers both kinds of endpoint in one run.
    const std::string endpoints[] = {"tcp:127.0.0.1:0", rig.UnixEndpoint("m2"), "tcp:127.0.0.1:0",
                                     rig.UnixEndpoint("m4")};
    for (int k = 0; k < 4; ++k) {
        sim::MeterConfig config;
        config.historyDays = days[k];
        config.measuring = k == 1;
        config.name = names[k];
        rig.AddMeter(config, endpoints[k]);
    }
    auto allSettled = [&] {
        // A settled mirror is not enough here: a state below 0 means that the record does not yet
        // know whether its meter is measuring.
        for (size_t k = 0; k < 4; ++k) {
            if (!MirrorSettled(rig.Record(k)) || rig.Record(k).MeasurementState() < 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(rig.RunUntil(allSettled, 120));
    // The limit is 60 seconds of simulated time for all four together, tighter than the 120
    // seconds that RunUntil allows.
    EXPECT_LT(rig.Ticks(), 60 * 10) << "the meters are fetched side by side, not one after another";
    for (size_t k = 0; k < 4; ++k) {
        CTessun& r = rig.Record(k);
        // Meter 1 is the one that measures, so its memory may have moved on since its mirror
        // settled. The wait finds a moment when the header agrees before everything is compared.
        if (k == 1) {
            ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r) && HeaderEqualsMeter(r, rig.Meter(1)); }, 60));
        }
        EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(k))) << "meter " << k;
        EXPECT_EQ(rig.store.GetProfileString(r.AddressText(), kKeyDeviceName, "?"), names[k]);
        EXPECT_EQ(r.MeasurementState(), k == 1 ? 1 : 0);
    }
    EXPECT_NE(rig.Record(0).AddressText(), rig.Record(3).AddressText());
}

}  // namespace
}  // namespace tessun::e2e
