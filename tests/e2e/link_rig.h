// The end-to-end rig: simulated meters on loopback sockets, meter records that talk to them
// through the platform's sockets, and the test as their owner: a 100 ms tick that polls every
// record, the 1 s, 30 s and 5 s request timers, and reconnection. One test clock drives all.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "meterlink/localtime.h"
#include "tests/support/memory_store.h"
#include "sim/meter_model.h"
#include "tests/support/notice_log.h"
#include "sim/meter_server.h"
#include "platform/stream_socket.h"
#include "meterlink/tessun.h"
#include "tests/support/test_clock.h"

namespace tessun::e2e {

using test::MemoryStore;
using test::NoticeLog;
using test::TestClock;

// A firmware resource as the program carries it: a 0xF000-byte image and the 55 AA 55 AA trailer.
struct ImageFirmware : FirmwareImage {
    ImageFirmware();
    std::span<const uint8_t> Bytes() const override { return bytes; }
    std::string Path() const override { return path; }
    std::vector<uint8_t> bytes;
    std::string path;  // the file it came from, empty for none
};

class LinkRig {
public:
    LinkRig();
    ~LinkRig();

    // A simulated meter on the endpoint ("tcp:127.0.0.1:0" or UnixEndpoint(...)) and a record
    // that wants a connection to it; returns the index of both.
    size_t AddMeter(sim::MeterConfig config, const std::string& endpoint = "tcp:127.0.0.1:0",
                    sim::FaultPlan faults = sim::FaultPlan());
    std::string UnixEndpoint(const std::string& name) const;

    CTessun& Record(size_t i) { return *records_[i]; }
    sim::MeterModel& Meter(size_t i) { return *meters_[i]; }
    sim::MeterServer& Server(size_t i) { return *servers_[i]; }
    // Replaces record i by a new one, as when the program starts again, wanting a connection.
    void RestartRecord(size_t i);
    // Meter i is switched off: its link drops and its endpoint refuses connections.
    void StopMeter(size_t i);
    // Meter i is switched on again on the same endpoint, with the memory it had.
    void StartMeter(size_t i);
    // While stopped, meter i becomes another meter of the same address (other records).
    void ReplaceMeter(size_t i, sim::MeterConfig config);

    // One tick of the owner.
    void Tick();
    // Ticks until the condition holds (checked after each tick); false if simulated time ran out.
    bool RunUntil(const std::function<bool()>& done, int64_t maxSeconds);
    void RunFor(int64_t seconds);
    int64_t Ticks() const { return ticks_; }

    // Called with every non-zero event word a record's Poll returns.
    std::function<void(size_t record, uint32_t events)> onEvent;

    TestClock clock;
    MemoryStore store;
    NoticeLog notices;
    ImageFirmware firmware;
    EndpointSocketFactory sockets;
    LinkPorts ports;

private:
    std::filesystem::path folder_;
    std::vector<std::unique_ptr<sim::MeterModel>> meters_;
    std::vector<std::unique_ptr<sim::MeterServer>> servers_;  // null while a meter is stopped
    std::vector<std::string> endpoints_;                      // as bound
    std::vector<std::unique_ptr<CTessun>> records_;
    int64_t ticks_ = 0;
};

// The record's mirror holds the header and every ring the record sees, and nothing it still has
// to (re)read is pending.
bool MirrorSettled(const CTessun& record);
// The record's header equals the meter's.
bool HeaderEqualsMeter(const CTessun& record, const sim::MeterModel& meter);
// Header and every ring region equal the meter's memory, and so does every byte that the
// fetched-map marks as mirrored (the name area among them once it was read).
::testing::AssertionResult MirrorEqualsMeter(const CTessun& record, const sim::MeterModel& meter);

inline int64_t HostTime(int year, int month, int day, int hour, int minute, int second) {
    return NormalizedLocalTime(year, month, day, hour, minute, second);
}

}  // namespace tessun::e2e
