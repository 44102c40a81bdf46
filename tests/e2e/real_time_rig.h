// Simulated meters served as tessun-sim serves them, on the host's clocks (split pieces 150 ms
// apart, each request answered as soon as it is read), and meter records driven by the poll
// loop's 100 ms tick in real time. One thread: between two ticks the rig serves the meters.
#pragma once

#include <chrono>
#include <functional>
#include <poll.h>
#include <memory>
#include <vector>

#include "tests/e2e/link_rig.h"
#include "sim/real_clock.h"
#include "platform/system_clock.h"

namespace tessun::e2e {

// The harsh link of the real-time runs: half the answers split, 30 % merged with the next, 5 %
// lost and 5 % garbled.
inline sim::FaultRates HarshLinkFaults() {
    sim::FaultRates rates;
    rates.split = 0.5;
    rates.merge = 0.3;
    rates.drop = 0.05;
    rates.badChecksum = 0.05;
    return rates;
}

class RealTimeRig {
public:
    RealTimeRig();
    ~RealTimeRig();

    // A simulated meter with these faults on a loopback port and a record that wants a connection
    // to it; returns the index of both.
    size_t AddMeter(sim::MeterConfig config, const sim::FaultRates& faults);

    CTessun& Record(size_t i) { return *records_[i]; }
    sim::MeterModel& Meter(size_t i) { return *meters_[i]; }
    sim::MeterServer& Server(size_t i) { return *servers_[i]; }

    // Between ticks, a record that wants it is also served when its socket becomes readable or
    // the request it holds back for the gap falls due, as the program's notifiers serve it.
    void ServeOnReadiness(int64_t gapMs) { readinessGapMs_ = gapMs; }

    // Serves the meters until the next tick is due, then polls every record and runs the due
    // request timers.
    void Tick();
    // Ticks until the condition holds (checked after each tick); false once the wall-clock time ran out.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    int64_t Ticks() const { return ticks_; }

    // Called with every non-zero event word a record's Poll returns.
    std::function<void(size_t record, uint32_t events)> onEvent;

private:
    void ServeReadable();
    // The records' sockets to watch, and the time until the first held-back request is due.
    void AddRecordWaits(std::vector<pollfd>& fds, int& timeoutMs) const;

    sim::RealClock meterClock_;
    sim::SteadyMilliseconds pace_;
    SystemClock clock_;
    SystemMonotonicClock monotonic_;
    MemoryStore store_;
    NoticeLog notices_;
    EndpointSocketFactory sockets_;
    LinkPorts ports_;
    std::vector<std::unique_ptr<sim::MeterModel>> meters_;
    std::vector<std::unique_ptr<sim::MeterServer>> servers_;
    std::vector<std::unique_ptr<CTessun>> records_;
    std::chrono::steady_clock::time_point nextTick_;
    int64_t ticks_ = 0;
    int64_t readinessGapMs_ = -1;  // -1: the records are polled on the tick only
};

}  // namespace tessun::e2e
