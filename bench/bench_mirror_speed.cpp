// How fast a record mirrors a full meter: block exchanges per 100 ms tick once the link is up
// (the design allows one per tick; the goal is at least 0.95), and the simulated time a full
// meter takes from the connect attempt. A simulated meter on loopback, one test clock. The
// record is driven as the program drives it: the 100 ms poll and the 1 s, 30 s and 5 s request
// timers, so a measuring meter's real-time readings share the link with the block reads.
// The RealTime benchmarks mirror the same meter at real time, on the tick alone and served on
// readiness, against a meter that takes 0 to 60 ms per answer, on a clean and the faulty link:
// the seconds to a whole mirror and the requests the meter got while it owed an answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tests/e2e/link_rig.h"
#include "sim/meter_model.h"
#include "sim/meter_server.h"
#include "tests/support/owner_tick.h"
#include "tests/e2e/real_time_rig.h"
#include "platform/stream_socket.h"
#include "shell/readiness.h"
#include "meterlink/tessun.h"

namespace {

using namespace tessun;

using test::TestClock;

// Every ring full: 660 days fill the day ring, the others wrap many times over.
constexpr int kFullHistoryDays = 700;
// Forty days fill the minute and hour rings; the day ring holds 40 records.
constexpr int kFortyDays = 40;
constexpr int kTickLimit = 20 * 60 * 10;

struct MirrorRun {
    int ticksToConnect = 0;  // from the connect attempt to the established link
    int firstAnswerTick = 0;
    int lastBlockTick = 0;
    int blocks = 0;      // block responses handled
    int exchanges = 0;   // responses handled, blocks among them
    int links = 0;       // connections the meter accepted
    bool complete = false;

    double BlocksPerTick() const { return blocks / double(lastBlockTick - firstAnswerTick + 1); }
    double ExchangesPerTick() const { return exchanges / double(lastBlockTick - firstAnswerTick + 1); }
    double SimulatedSeconds() const { return lastBlockTick / 10.0; }
};

struct Scenario {
    sim::FaultRates faults;
    int historyDays = kFullHistoryDays;
    bool measuring = true;
    int closeEveryTicks = 0;  // the meter drops the link this often (0: never)
};

bool RingsMirrored(const CTessun& r) {
    if (r.requestFlags & (ReqHeader | ReqReadName)) return false;
    for (uint32_t offset : {kDayRingDescriptor, kHourRingDescriptor, kMinuteRingDescriptor}) {
        const RingDescriptor d = r.ReadRingDescriptor(offset);
        if (!d.valid) return false;
        for (uint32_t a = d.base; a < d.base + d.count * d.recordSize; ++a) {
            if (r.fetched[a] != 0xFF) return false;
        }
    }
    return true;
}

MirrorRun MirrorFullMeter(const Scenario& scenario) {
    TestClock clock(1'750'000'000);
    sim::MeterConfig config;
    config.historyDays = scenario.historyDays;
    config.measuring = scenario.measuring;
    sim::MeterModel meter(config, clock.Now());
    sim::MeterServer server(meter, clock, sim::FaultPlan(scenario.faults, 3));
    server.LogRequests(false);
    std::string error;
    server.Listen(*sim::ParseListenEndpoint("tcp:127.0.0.1:0"), &error);
    EndpointSocketFactory sockets;
    sockets.Register(config.address, *ParseEndpoint(server.Endpoint().Text()));
    LinkPorts ports{&clock, &sockets, nullptr, nullptr, nullptr, nullptr, &clock};
    CTessun record(&ports);
    record.address = config.address;
    record.reconnect = 1;

    MirrorRun run;
    for (int tick = 1; tick <= kTickLimit && !run.complete; ++tick) {
        clock.Tick();
        if (scenario.closeEveryTicks > 0 && tick % scenario.closeEveryTicks == 0) server.CloseLink();
        server.Step();
        const bool linked = record.IsConnected();
        const uint32_t events = test::PollOrConnect(record);
        if (!linked && record.IsConnected() && run.ticksToConnect == 0) run.ticksToConnect = tick;
        if ((events & EvOpcodeMask) != 0) {
            if (run.firstAnswerTick == 0) run.firstAnswerTick = tick;
            ++run.exchanges;
            if ((events & EvOpcodeMask) == static_cast<uint32_t>(Op::ReadBlock)) {
                ++run.blocks;
                run.lastBlockTick = tick;
            }
            run.complete = RingsMirrored(record);
        }
        test::QueueDueRequests(record, tick);
    }
    run.links = server.Connections();
    return run;
}

MirrorRun lastStopped;
MirrorRun lastClean;
MirrorRun lastFaulty;
MirrorRun lastDropping;

// Per answer: 2 % lost, 2 % bad checksum, 5 % split, 1 % merged, 2 % refused, 0.1 % link closed.
const sim::FaultRates kFaultyLink{0.02, 0.02, 0.05, 0.01, 0.02, 0.001};

void MirrorSpeed(benchmark::State& state, const Scenario& scenario, MirrorRun& keep) {
    for (auto _ : state) keep = MirrorFullMeter(scenario);
    state.counters["blocks"] = keep.blocks;
    state.counters["blocks_per_tick"] = keep.BlocksPerTick();
    state.counters["exchanges_per_tick"] = keep.ExchangesPerTick();
    state.counters["simulated_s"] = keep.SimulatedSeconds();
    state.counters["links"] = keep.links;
    if (!keep.complete) state.SkipWithError("the mirror did not complete");
}

// A stopped meter: nothing but block reads on the link.
void BM_MirrorFullStoppedMeter(benchmark::State& state) {
    Scenario s;
    s.measuring = false;
    MirrorSpeed(state, s, lastStopped);
}
// A measuring meter: a real-time reading every second besides the block reads.
void BM_MirrorFullMeter(benchmark::State& state) { MirrorSpeed(state, Scenario{}, lastClean); }
void BM_MirrorFullMeterFaultyLink(benchmark::State& state) {
    Scenario s;
    s.faults = kFaultyLink;
    MirrorSpeed(state, s, lastFaulty);
}
// A full 40-day measuring meter whose link drops every 20 s of simulated time.
void BM_MirrorFortyDayMeterLinkClosedEvery20s(benchmark::State& state) {
    Scenario s;
    s.historyDays = kFortyDays;
    s.closeEveryTicks = 200;
    MirrorSpeed(state, s, lastDropping);
}

BENCHMARK(BM_MirrorFullStoppedMeter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorFullMeter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorFullMeterFaultyLink)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorFortyDayMeterLinkClosedEvery20s)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr auto kRealTimeLimit = std::chrono::seconds(240);

// Arguments: answer delay (ms), served on readiness (0/1), faulty link (0/1).
void BM_RealTimeMirrorFullMeter(benchmark::State& state) {
    const int64_t delay = state.range(0);
    const bool readiness = state.range(1) != 0;
    const bool faulty = state.range(2) != 0;
    double seconds = 0;
    int owed = 0;
    bool complete = false;
    double fetchedShare = 0;
    for (auto _ : state) {
        e2e::RealTimeRig rig;
        if (readiness) rig.ServeOnReadiness(kDefaultRequestGapMs);
        sim::MeterConfig config;
        config.historyDays = kFullHistoryDays;
        config.measuring = true;
        rig.AddMeter(config, faulty ? e2e::HarshLinkFaults() : sim::FaultRates{});
        rig.Server(0).DelayAnswers(delay);
        const auto start = std::chrono::steady_clock::now();
        complete = rig.RunUntil([&] { return RingsMirrored(rig.Record(0)); }, kRealTimeLimit);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        owed = rig.Server(0).RequestsWhileOwed();
        const auto& fetched = rig.Record(0).fetched;
        fetchedShare = static_cast<double>(std::count(fetched.begin(), fetched.end(), uint8_t{0xFF})) / fetched.size();
    }
    // An incomplete mirror is reported with how far it came, not as an error that hides the counts.
    state.counters["mirror_s"] = complete ? seconds : 0;
    state.counters["complete"] = complete ? 1 : 0;
    state.counters["memory_fetched"] = fetchedShare;
    state.counters["requests_while_owed"] = owed;
}
BENCHMARK(BM_RealTimeMirrorFullMeter)
    ->ArgsProduct({{0, 20, 40, 60}, {0, 1}, {0, 1}})
    ->ArgNames({"delay_ms", "readiness", "faulty"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void PrintSummary(const char* what, const MirrorRun& run) {
    if (run.blocks == 0) return;
    std::printf("%s: %d blocks in %d ticks once answering: %.3f block exchanges per tick (%.3f exchanges of any "
                "kind); link up after %.1f s, full meter mirrored %.1f s after the connect attempt over %d link%s%s\n",
                what, run.blocks, run.lastBlockTick - run.firstAnswerTick + 1, run.BlocksPerTick(),
                run.ExchangesPerTick(), run.ticksToConnect / 10.0, run.SimulatedSeconds(), run.links,
                run.links == 1 ? "" : "s", run.complete ? "" : " (NOT COMPLETE)");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "JST-9", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary("stopped meter, clean link", lastStopped);
    PrintSummary("measuring meter, clean link", lastClean);
    PrintSummary("measuring meter, faulty link", lastFaulty);
    PrintSummary("40-day measuring meter, link closed every 20 s", lastDropping);
    return 0;
}
