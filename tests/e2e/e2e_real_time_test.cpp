// The link at real time against meters served as tessun-sim serves them: answers cut into pieces
// that arrive 150 ms apart, answers held back and sent with the next, and the other faults. Reads
// then cut frames anywhere and bring the tail of one answer with the head of the next; the link
// must go on without the user, keep the readings coming and mirror every meter whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "tests/e2e/real_time_rig.h"

namespace tessun::e2e {
namespace {

constexpr int kSeconds = 30;
// On a busy machine the ticks come late and the mirrors take longer; the run ends as soon as
// every mirror is whole after the first kSeconds of ticks.
constexpr auto kLimit = std::chrono::seconds(150);

TEST(RealTime, SplitAndMergedAnswersAmongOtherFaultsNeverStallTheLink) {
    sim::FaultRates splitOnly;
    splitOnly.split = 0.9;
    sim::FaultRates mergedOnly;
    mergedOnly.merge = 0.3;
    sim::FaultRates everyFault;
    everyFault.split = 0.5;
    everyFault.merge = 0.3;
    everyFault.drop = 0.05;
    everyFault.badChecksum = 0.05;
    everyFault.status = 0.02;
    everyFault.close = 0.005;
    const sim::FaultRates rates[] = {splitOnly, mergedOnly, everyFault};
    constexpr size_t kMeters = std::size(rates);
    RealTimeRig rig;
    for (const sim::FaultRates& r : rates) {
        sim::MeterConfig config;
        config.measuring = true;
        rig.AddMeter(config, r);
    }
    bool mirrored[kMeters] = {};
    bool leftClosed[kMeters] = {};
    int32_t samplesAtHalfTime[kMeters] = {};
    rig.RunUntil(
        [&] {
            for (size_t i = 0; i < kMeters; ++i) {
                CTessun& r = rig.Record(i);
                leftClosed[i] = leftClosed[i] || (!r.IsConnected() && !r.reconnect);
                // A measuring meter's header changes every minute; it equals the meter's between
                // a re-read and the next minute.
                if (MirrorSettled(r) && HeaderEqualsMeter(r, rig.Meter(i))) {
                    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(i))) << "meter " << i;
                    mirrored[i] = true;
                }
                if (rig.Ticks() == kSeconds * 10 / 2) samplesAtHalfTime[i] = r.sampleCount;
            }
            return rig.Ticks() >= kSeconds * 10 && std::all_of(std::begin(mirrored), std::end(mirrored), [](bool m) { return m; });
        },
        kLimit);
    for (size_t i = 0; i < kMeters; ++i) {
        const CTessun& r = rig.Record(i);
        EXPECT_FALSE(leftClosed[i]) << "meter " << i << ": a link was closed and not wanted back";
        EXPECT_TRUE(mirrored[i]) << "meter " << i;
        EXPECT_GE(r.sampleCount - samplesAtHalfTime[i], 5) << "meter " << i << ": readings stopped coming";
        const auto& struck = rig.Server(i).Faults().Struck();
        EXPECT_GT(struck[static_cast<size_t>(i == 1 ? sim::Fault::Merge : sim::Fault::Split)], 5) << "meter " << i;
        EXPECT_EQ(rig.Server(i).RequestsWhileOwed(), 0) << "meter " << i;
    }
}

// Served on readiness: a meter with ten days of history that answers at once is mirrored at many
// exchanges a tick; new meters that answer slowly over the faulty link (a merged answer costs a
// second of silence) are mirrored too. Every mirror equals its meter, and no meter gets a request
// while it owes an answer.
TEST(RealTime, ServedOnReadinessEveryMirrorCompletesWithOneRequestInFlight) {
    const sim::FaultRates faults = HarshLinkFaults();
    const int64_t answerDelays[] = {0, 20, 60};
    constexpr size_t kMeters = std::size(answerDelays);
    RealTimeRig rig;
    rig.ServeOnReadiness(10);
    for (int64_t delay : answerDelays) {
        sim::MeterConfig config;
        config.measuring = true;
        config.historyDays = delay == 0 ? 10 : 0;
        const size_t i = rig.AddMeter(config, delay == 0 ? sim::FaultRates{} : faults);
        rig.Server(i).DelayAnswers(delay);
    }
    int blocks[kMeters] = {};
    rig.onEvent = [&](size_t i, uint32_t events) {
        if ((events & EvOpcodeMask) == static_cast<uint32_t>(Op::ReadBlock)) ++blocks[i];
    };
    int64_t mirroredAtTick[kMeters] = {};
    // When the record first held all its header describes: a measuring meter that wrote a record
    // just then is equalled only after the next periodic header read.
    int64_t settledAtTick[kMeters] = {};
    int blocksWhenSettled[kMeters] = {};
    rig.RunUntil(
        [&] {
            for (size_t i = 0; i < kMeters; ++i) {
                CTessun& r = rig.Record(i);
                if (settledAtTick[i] == 0 && MirrorSettled(r)) {
                    settledAtTick[i] = rig.Ticks();
                    blocksWhenSettled[i] = blocks[i];
                }
                if (mirroredAtTick[i] == 0 && MirrorSettled(r) && HeaderEqualsMeter(r, rig.Meter(i))) {
                    EXPECT_TRUE(MirrorEqualsMeter(r, rig.Meter(i))) << "meter " << i;
                    mirroredAtTick[i] = rig.Ticks();
                }
            }
            // The readings go on over the faulty links for a while after the mirrors are whole,
            // until the slowest faulty link has split a few answers (a busy machine sends fewer).
            return rig.Ticks() >= kSeconds * 10 / 2 &&
                   rig.Server(2).Faults().Struck()[static_cast<size_t>(sim::Fault::Split)] > 5 &&
                   std::all_of(std::begin(mirroredAtTick), std::end(mirroredAtTick), [](int64_t t) { return t > 0; });
        },
        kLimit);
    for (size_t i = 0; i < kMeters; ++i) {
        EXPECT_GT(mirroredAtTick[i], 0) << "meter " << i << " never mirrored whole";
        EXPECT_EQ(rig.Server(i).RequestsWhileOwed(), 0) << "meter " << i;
    }
    EXPECT_GT(blocksWhenSettled[0], 2 * settledAtTick[0]) << "the meter that answers at once was not served between ticks";
    EXPECT_GT(rig.Server(2).Faults().Struck()[static_cast<size_t>(sim::Fault::Split)], 5);
}

}  // namespace
}  // namespace tessun::e2e
