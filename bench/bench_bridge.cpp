// The program's side of one 100 ms poll tick, with the bridge off, on, and on while its broker
// is away, side by side: four measuring simulated meters over loopback, the settings file as the
// program reads it, a local Mosquitto broker. The tick is the polling of every meter and the
// event loop's turn (where the bridge's socket work runs); every tenth tick also holds the
// bridge's one-second reading. The simulators' own work is not counted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "tests/bridge/broker.h"
#include "tests/e2e/link_rig.h"
#include "bridge/meter_bridge.h"
#include "meterlink/meters.h"
#include "tests/support/owner_tick.h"
#include "platform/profile_store.h"

namespace {

using namespace tessun;

constexpr int kMeters = 4;
// The meters measure throughout: the keep-alive, which serves stopped meters, is not run.
constexpr TimedRequest kMeasuringTimers[] = {kRealTimeRequest, kRereadRequest};

struct Rig {
    Rig()
        : clock(e2e::HostTime(2025, 6, 10, 12, 0, 15)),
          ports{&clock, &sockets, &store, nullptr, nullptr, nullptr, &clock},
          meters(&ports) {
        meters.listReady = 1;
        for (int i = 0; i < kMeters; ++i) {
            sim::MeterConfig config;
            config.address += i;
            config.seed += i;
            config.measuring = true;
            config.historyDays = 2;
            models.push_back(std::make_unique<sim::MeterModel>(config, clock.Now()));
            servers.push_back(std::make_unique<sim::MeterServer>(*models.back(), clock.Meter()));
            servers.back()->LogRequests(false);
            std::string error;
            servers.back()->Listen(*sim::ParseListenEndpoint("tcp:127.0.0.1:0"), &error);
            sockets.Register(config.address, *ParseEndpoint(servers.back()->Endpoint().Text()));
            meters.meters[i].address = config.address;
            meters.meters[i].reconnect = 1;
        }
        meters.meterCount = kMeters;
    }

    // One tick; returns the nanoseconds of the program's side.
    int64_t Tick(MeterBridge* bridge) {
        clock.Tick();
        ++ticks;
        for (auto& server : servers) server->Step();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < meters.meterCount; ++i) test::DriveRecord(meters.meters[i], ticks, kMeasuringTimers);
        QCoreApplication::processEvents();
        if (bridge && ticks % 10 == 0) bridge->Sample();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    }

    test::TestClock clock;
    SettingsProfileStore store;
    EndpointSocketFactory sockets;
    LinkPorts ports;
    MeterSet meters;
    std::vector<std::unique_ptr<sim::MeterModel>> models;
    std::vector<std::unique_ptr<sim::MeterServer>> servers;
    int64_t ticks = 0;
};

Rig* rig = nullptr;
test::TestBroker* broker = nullptr;

enum Mode { kOff = 0, kOn = 1, kBrokerAway = 2 };

void BM_PollTick(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    std::ostringstream log;
    std::unique_ptr<MeterBridge> bridge;
    if (mode != kOff) {
        BridgeConfig config;
        config.host = "127.0.0.1";
        config.port = broker->Port();
        bridge = std::make_unique<MeterBridge>(config, rig->meters, rig->store, log);
        bridge->Start(0);
        for (int k = 0; k < 2000 && !bridge->Connected(); ++k) rig->Tick(bridge.get());
        // Past the first readings: discovery and the hour history are out.
        for (int k = 0; k < 600; ++k) rig->Tick(bridge.get());
        if (mode == kBrokerAway) broker->Stop();
    }
    std::vector<int64_t> ticks;
    std::vector<int64_t> readingTicks;  // the ticks that hold the bridge's one-second reading
    ticks.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const bool reading = rig->ticks % 10 == 9;
        const int64_t ns = rig->Tick(bridge.get());
        ticks.push_back(ns);
        if (reading) readingTicks.push_back(ns);
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
    // The 99th percentile and the longest: on a shared machine the longest is partly the scheduler's.
    const auto percentile99 = [](std::vector<int64_t> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() * 99 / 100), v.end());
        return static_cast<double>(v[v.size() * 99 / 100]) / 1000.0;
    };
    state.counters["p99_us"] = percentile99(ticks);
    state.counters["reading_p99_us"] = percentile99(readingTicks);
    state.counters["longest_us"] = static_cast<double>(*std::max_element(ticks.begin(), ticks.end())) / 1000.0;
    if (mode == kBrokerAway) {
        state.counters["connected"] = bridge->Connected();
        broker->Start();
    }
    bridge.reset();
    state.SetLabel(mode == kOff ? "bridge off" : mode == kOn ? "bridge on" : "bridge on, broker away");
}
BENCHMARK(BM_PollTick)
    ->Arg(kOff)
    ->Arg(kOn)
    ->Arg(kBrokerAway)
    ->Iterations(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication application(argc, argv);
    test::TestBroker localBroker;
    if (!localBroker.Start()) {
        std::cerr << "bench_bridge: mosquitto did not start\n";
        return 1;
    }
    broker = &localBroker;
    Rig localRig;
    rig = &localRig;
    // Every meter connected, measuring and mirrored before the first figure.
    for (int k = 0; k < 3000; ++k) localRig.Tick(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& meter : localRig.meters.meters) meter.Close();
    return 0;
}
