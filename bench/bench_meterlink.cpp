// Costs of the meter link's hot paths on a full mirror.
#include <benchmark/benchmark.h>

#include "tests/meterlink/fakes.h"
#include "platform/link_trace.h"

namespace tessun::test {
namespace {

// A full mirror: minute ring 3000 x 8, hour ring 744 x 7, day ring 100 x 6, every record written
// and fetched; or, as in the largest file display, one minute ring of 4075 records over the memory.
struct FullMeter : LinkFixture {
    static constexpr uint32_t kMinuteBase = 0x0080, kMinuteCount = 3000;
    static constexpr uint32_t kHourBase = 0x5E40, kHourCount = 744;
    static constexpr uint32_t kDayBase = 0x72A8, kDayCount = 100;

    explicit FullMeter(uint32_t minuteCount = kMinuteCount) {
        ports.trace = &trace;  // as the program wires it: off unless turned on
        Connect();
        clock.Pass(2);
        meter.mode = 0;
        meter.versionMajor = 1;
        meter.versionMinor = 0;
        meter.measureState = 1;
        meter.requestFlags = 0;
        meter.image[0] = 0x5A;
        meter.image[kMeasuringState] = 1;
        PutDescriptor(meter.image.data(), kMinuteRingDescriptor, kMinuteBase, minuteCount * 8, 8, kMinuteBase, minuteCount);
        if (minuteCount <= kMinuteCount) {
            PutDescriptor(meter.image.data(), kHourRingDescriptor, kHourBase, kHourCount * 7, 7, kHourBase, kHourCount);
            PutDescriptor(meter.image.data(), kDayRingDescriptor, kDayBase, kDayCount * 6, 6, kDayBase, kDayCount);
        }
        int64_t t = 1'700'000'000 - 60 * minuteCount;
        for (uint32_t i = 0; i < minuteCount; ++i, t += 60) {
            const std::tm tm = LocalTimeOf(t);
            uint8_t* r = &meter.image[kMinuteBase + 8 * i];
            r[0] = uint8_t(tm.tm_min), r[1] = uint8_t(tm.tm_hour), r[2] = uint8_t(tm.tm_mday);
            r[3] = uint8_t(tm.tm_mon + 1), r[4] = uint8_t(tm.tm_year - 100), r[5] = 0x20, r[6] = 0x4E, r[7] = 0;
        }
        meter.fetched.fill(0xFF);
    }
    CategoryLinkTrace trace;
    static std::tm LocalTimeOf(int64_t t) {
        std::tm out{};
        const time_t tt = static_cast<time_t>(t);
        localtime_r(&tt, &out);
        return out;
    }
};

// Poll handling one 128-byte block response inside the minute ring, then planning the next request.
void BM_PollBlockResponse(benchmark::State& state) {
    FullMeter m;
    std::vector<uint8_t> payload{7, 0};
    const auto fields = Cat({Le(FullMeter::kMinuteBase + 800, 2), Le(128, 2)});
    payload.insert(payload.end(), fields.begin(), fields.end());
    payload.insert(payload.end(), m.meter.image.begin() + FullMeter::kMinuteBase + 800,
                   m.meter.image.begin() + FullMeter::kMinuteBase + 928);
    const std::vector<uint8_t> frame = BuildFrame(payload.data(), payload.size());
    for (auto _ : state) {
        m.meter.inFlight = {7, FullMeter::kMinuteBase + 800, 128};  // the read it answers
        m.Peer().incoming.push_back(frame);
        m.Peer().sent.clear();
        benchmark::DoNotOptimize(m.meter.Poll());
    }
}
BENCHMARK(BM_PollBlockResponse)->Unit(benchmark::kMicrosecond);

// One 60-entry minute series over a minute ring of 4075 records.
void BM_PerMinuteSeries(benchmark::State& state) {
    FullMeter m(4075);
    int values[60];
    int last = 0;
    const int64_t start = 1'700'000'000 - 3600;
    for (auto _ : state) benchmark::DoNotOptimize(m.meter.PerMinuteSeries(start, values, last));
}
BENCHMARK(BM_PerMinuteSeries)->Unit(benchmark::kMicrosecond);

// Planning the next read on a minute ring that lacks only its newest records.
void BM_FetchRingNearlyComplete(benchmark::State& state) {
    FullMeter m(4075);
    std::fill(m.meter.fetched.begin() + FullMeter::kMinuteBase + 8 * 4070,
              m.meter.fetched.begin() + FullMeter::kMinuteBase + 8 * 4075, 0);
    int32_t progress = 0;
    for (auto _ : state) {
        m.Peer().sent.clear();
        benchmark::DoNotOptimize(m.meter.FetchRing(kMinuteRingDescriptor, progress));
    }
}
BENCHMARK(BM_FetchRingNearlyComplete)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessun::test

BENCHMARK_MAIN();
