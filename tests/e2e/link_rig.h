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

#include "localtime.h"
#include "meter_model.h"
#include "meter_server.h"
#include "stream_socket.h"
#include "tessun.h"

namespace tessun::e2e {

// Advanced by the test in 100 ms ticks: the calendar clock (whole seconds) and the monotonic clock
// (milliseconds) at once. StepCalendar moves the calendar alone, as a clock set by hand does;
// Meter() is the time the simulated meters live by, which such a step leaves alone.
class TickClock : public Clock, public MonotonicClock {
public:
    explicit TickClock(int64_t seconds) : milliseconds_(seconds * 1000) {}
    int64_t Now() const override { return milliseconds_ / 1000 + calendarStep_; }
    int64_t Milliseconds() const override { return milliseconds_; }
    void Tick() { milliseconds_ += 100; }
    // Time passes at once, for every clock (a meter left alone for days).
    void Pass(int64_t seconds) { milliseconds_ += seconds * 1000; }
    void StepCalendar(int64_t seconds) { calendarStep_ += seconds; }
    const Clock& Meter() const { return meter_; }

private:
    struct MeterTime : Clock {
        explicit MeterTime(const TickClock& c) : clock(c) {}
        int64_t Now() const override { return clock.milliseconds_ / 1000; }
        const TickClock& clock;
    };
    int64_t milliseconds_;
    int64_t calendarStep_ = 0;
    MeterTime meter_{*this};
};

struct MemoryStore : ProfileStore {
    std::map<std::pair<std::string, std::string>, std::string> values;
    uint32_t GetProfileInt(const std::string& s, const std::string& n, uint32_t fallback) override;
    void WriteProfileInt(const std::string& s, const std::string& n, uint32_t v) override;
    std::string GetProfileString(const std::string& s, const std::string& n, const std::string& fallback) override;
    void WriteProfileString(const std::string& s, const std::string& n, const std::string& v) override;
};

struct NoticeLog : NoticeSink {
    std::vector<int> ids;
    std::vector<std::string> arguments;  // one per notice, empty for none
    void PostNotice(int id, unsigned style) override { PostNoticeWithArgument(id, style, {}); }
    void PostNoticeWithArgument(int id, unsigned, const std::string& argument) override {
        ids.push_back(id);
        arguments.push_back(argument);
    }
};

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

    TickClock clock;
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
