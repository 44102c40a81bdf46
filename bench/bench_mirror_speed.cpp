// How fast a record mirrors a full meter: block exchanges per 100 ms tick once the link is up
// (the design allows one per tick; the goal is at least 0.95), and the simulated time a full
// meter takes from the connect attempt. A simulated meter on loopback, one test clock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "link_rig.h"
#include "meter_model.h"
#include "meter_server.h"
#include "stream_socket.h"
#include "tessun.h"

namespace {

using namespace tessun;

using e2e::TickClock;

// Every ring full: 660 days fill the day ring, the others wrap many times over.
constexpr int kFullHistoryDays = 700;
constexpr int kTickLimit = 20 * 60 * 10;

struct MirrorRun {
    int ticksToConnect = 0;  // from the connect attempt to the established link
    int firstAnswerTick = 0;
    int lastBlockTick = 0;
    int blocks = 0;      // block responses handled
    int exchanges = 0;   // responses handled, blocks among them
    bool complete = false;

    double BlocksPerTick() const { return blocks / double(lastBlockTick - firstAnswerTick + 1); }
    double ExchangesPerTick() const { return exchanges / double(lastBlockTick - firstAnswerTick + 1); }
    double SimulatedSeconds() const { return lastBlockTick / 10.0; }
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

MirrorRun MirrorFullMeter(const sim::FaultRates& faults) {
    TickClock clock(1'750'000'000);
    sim::MeterConfig config;
    config.historyDays = kFullHistoryDays;
    sim::MeterModel meter(config, clock.Now());
    sim::MeterServer server(meter, clock, sim::FaultPlan(faults, 3));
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
        server.Step();
        if (!record.IsConnected()) {
            if (record.reconnect) record.PollConnect();
            if (record.IsConnected() && run.ticksToConnect == 0) run.ticksToConnect = tick;
            continue;
        }
        const uint32_t events = record.Poll();
        if ((events & EvOpcodeMask) == 0) continue;
        if (run.firstAnswerTick == 0) run.firstAnswerTick = tick;
        ++run.exchanges;
        if ((events & EvOpcodeMask) == static_cast<uint32_t>(Op::ReadBlock)) {
            ++run.blocks;
            run.lastBlockTick = tick;
        }
        run.complete = RingsMirrored(record);
    }
    return run;
}

MirrorRun lastClean;
MirrorRun lastFaulty;

void MirrorSpeed(benchmark::State& state, const sim::FaultRates& faults, MirrorRun& keep) {
    for (auto _ : state) keep = MirrorFullMeter(faults);
    state.counters["blocks"] = keep.blocks;
    state.counters["blocks_per_tick"] = keep.BlocksPerTick();
    state.counters["exchanges_per_tick"] = keep.ExchangesPerTick();
    state.counters["simulated_s"] = keep.SimulatedSeconds();
    if (!keep.complete) state.SkipWithError("the mirror did not complete");
}

void BM_MirrorFullMeter(benchmark::State& state) { MirrorSpeed(state, {}, lastClean); }
// Per answer: 2 % lost, 2 % bad checksum, 5 % split, 1 % merged, 2 % refused, 0.1 % link closed.
void BM_MirrorFullMeterFaultyLink(benchmark::State& state) {
    MirrorSpeed(state, {0.02, 0.02, 0.05, 0.01, 0.02, 0.001}, lastFaulty);
}

BENCHMARK(BM_MirrorFullMeter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorFullMeterFaultyLink)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintSummary(const char* what, const MirrorRun& run) {
    if (run.blocks == 0) return;
    std::printf("%s: %d blocks in %d ticks once answering: %.3f block exchanges per tick (%.3f exchanges of any "
                "kind); link up after %.1f s, full meter mirrored %.1f s after the connect attempt\n",
                what, run.blocks, run.lastBlockTick - run.firstAnswerTick + 1, run.BlocksPerTick(),
                run.ExchangesPerTick(), run.ticksToConnect / 10.0, run.SimulatedSeconds());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "JST-9", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary("clean link", lastClean);
    PrintSummary("faulty link", lastFaulty);
    return 0;
}
