// Simulated meters over loopback sockets in a meter set as the application holds it, polled
// on the test's clock as the poll loop and its request timers would, with a bridge on a test
// broker and a subscriber. The bridge's one-second reading follows the meters' time.
#pragma once

#include <QTemporaryDir>

#include <memory>
#include <sstream>
#include <vector>

#include "tests/bridge/broker.h"
#include "tests/e2e/link_rig.h"
#include "bridge/meter_bridge.h"
#include "meterlink/meters.h"
#include "tests/bridge/subscriber.h"

namespace tessun::test {

class BridgeRig {
public:
    explicit BridgeRig(BrokerOptions brokerOptions = {}, int64_t start = e2e::HostTime(2025, 6, 10, 12, 0, 15));
    ~BridgeRig();

    // A simulated meter listed in the next slot, wanting a connection.
    CTessun& AddMeter(sim::MeterConfig config);
    // A bridge on the broker's port with these settings (HOST and PORT filled in unless given).
    MeterBridge& StartBridge(BridgeConfig config);
    // One 100 ms tick of the meters; Qt's and the subscriber's events are handled.
    void Tick();
    // Ticks until done holds, the bridge reading the meters every tenth tick; false after
    // maxSeconds of the meters' time.
    bool RunUntil(const std::function<bool()>& done, int64_t maxSeconds);
    // Handles events without moving the meters' time until done holds; false after realMs.
    bool WaitUntil(const std::function<bool()>& done, int realMs);

    test::TestClock clock;
    e2e::MemoryStore store;
    EndpointSocketFactory sockets;
    LinkPorts ports;
    MeterSet meters;
    TestBroker broker;
    std::unique_ptr<Subscriber> subscriber;
    std::unique_ptr<MeterBridge> bridge;
    std::ostringstream log;

private:
    std::vector<std::unique_ptr<sim::MeterModel>> models_;
    std::vector<std::unique_ptr<sim::MeterServer>> servers_;
    int64_t ticks_ = 0;
};

}  // namespace tessun::test
