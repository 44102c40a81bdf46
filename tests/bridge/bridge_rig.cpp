/*
 * Drives simulated meters, a broker and a bridge from one thread on one test clock. AddMeter
 * starts a loopback server and lists a record that leads to it; Tick moves the clock, the servers
 * and the records on, in that order. The broker must be started before StartBridge, which reads
 * its port.
 */
#include "tests/bridge/bridge_rig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "tests/support/owner_tick.h"

namespace tessun::test {

BridgeRig::BridgeRig(BrokerOptions brokerOptions, int64_t start)
    : clock(start),
      ports{&clock, &sockets, &store, nullptr, nullptr, nullptr, &clock},
      meters(&ports),
      broker(std::move(brokerOptions)) {
    meters.listReady = 1;
}

BridgeRig::~BridgeRig() {
    // The log is declared after the bridge and would be destroyed before it, so the bridge ends
    // here, while what it refers to still exists.
    bridge.reset();
    for (auto& meter : meters.meters) meter.Close();
}

CTessun& BridgeRig::AddMeter(sim::MeterConfig config) {
    const int slot = meters.meterCount;
    // Slots shift address and seed, so one config can be added repeatedly: the third meter gets
    // address + 2.
    config.address += slot;
    config.seed += slot;
    models_.push_back(std::make_unique<sim::MeterModel>(config, clock.Now()));
    servers_.push_back(std::make_unique<sim::MeterServer>(*models_.back(), clock.Meter()));
    servers_.back()->LogRequests(false);
    std::string error;
    // Port 0 lets the system choose; the port actually bound is then registered under the meter's
    // address.
    const auto where = sim::ParseListenEndpoint("tcp:127.0.0.1:0");
    EXPECT_TRUE(where && servers_.back()->Listen(*where, &error)) << error;
    if (const auto bound = ParseEndpoint(servers_.back()->Endpoint().Text())) sockets.Register(config.address, *bound);
    CTessun& record = meters.meters[slot];
    record.address = config.address;
    record.reconnect = 1;
    meters.meterCount = slot + 1;
    return record;
}

MeterBridge& BridgeRig::StartBridge(BridgeConfig config) {
    if (config.host.empty()) config.host = "127.0.0.1";
    if (config.port == kMqttPort) config.port = broker.Port();
    bridge = std::make_unique<MeterBridge>(std::move(config), meters, store, log);
    bridge->Start(0);
    return *bridge;
}

void BridgeRig::Tick() {
    clock.Tick();
    ++ticks_;
    for (auto& server : servers_) server->Step();
    for (int i = 0; i < meters.meterCount; ++i) DriveRecord(meters.meters[i], ticks_);
    QCoreApplication::processEvents();
    // Up to a millisecond for the broker's answers, so that the meters' time does not run
    // away from the network's.
    if (subscriber) subscriber->Pump(1);
}

bool BridgeRig::RunUntil(const std::function<bool()>& done, int64_t maxSeconds) {
    // Ten ticks make a second, so maxSeconds 3 allows 30 ticks.
    for (int64_t k = 0; k < maxSeconds * 10; ++k) {
        if (done()) return true;
        Tick();
        if (bridge && ticks_ % 10 == 0) bridge->Sample();
    }
    return done();
}

bool BridgeRig::WaitUntil(const std::function<bool()>& done, int realMs) {
    QDeadlineTimer deadline(realMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        if (subscriber)
            subscriber->Pump(5);
        else
            QThread::msleep(5);
    }
    return true;
}

}  // namespace tessun::test
