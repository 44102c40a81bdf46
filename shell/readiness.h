// Serves the sockets of meters that mirror as soon as they become readable, between the poll
// loop's ticks: one notifier per such record, made and removed as links come and go. The event
// words it gathers are left for the next tick, which refreshes the window once.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>

#include <QObject>

#include "meterlink/meters.h"

class QSocketNotifier;
class QTimer;

namespace tessun {

// The gap between a handled answer and the next request on a socket served on readiness, in
// milliseconds: a slow meter gets a moment before the next request.
inline constexpr int64_t kDefaultRequestGapMs = 5;
inline constexpr int64_t kMaxRequestGapMs = 1000;  // longer than the silence pacing: the tick's pace

// The gap from the settings (at most kMaxRequestGapMs), or the default without one.
int64_t RequestGapMs(ProfileStore* store);

// Event words of several polls, for one refresh: every opcode handled and every event bit.
struct HeldEvents {
    std::bitset<256> opcodes;
    uint32_t bits = 0;

    void Add(uint32_t events) {
        if (events & EvOpcodeMask) opcodes.set(events & EvOpcodeMask);
        bits |= events & ~EvOpcodeMask;
    }
    bool Empty() const { return opcodes.none() && bits == 0; }
};

class ReadinessServer {
public:
    ReadinessServer(MeterSet& meters, int64_t gapMs);
    ~ReadinessServer();
    ReadinessServer(const ReadinessServer&) = delete;
    ReadinessServer& operator=(const ReadinessServer&) = delete;

    // Watches the socket of every listed record that wants readiness, and no other.
    void Sync();
    // What the record's polls on readiness reported since the last call.
    HeldEvents TakeEvents(int index);
    // Records whose socket is watched now.
    int Watched() const;
    // The gap the record's tick poll keeps after an answer: the server's while its socket is
    // watched, 0 otherwise.
    int64_t GapFor(int index) const;

private:
    struct Served {
        std::weak_ptr<StreamSocket> socket;
        QSocketNotifier* notifier = nullptr;  // on a descriptor of its own; a child of owner_
        QTimer* due = nullptr;                // the request held back for the gap; a child of owner_
        HeldEvents held;
    };

    void Watch(int index);
    void Unwatch(int index);
    // The record still holds the watched link and wants it served.
    bool StillServed(int index) const;
    void Serve(int index);

    MeterSet& meters_;
    int64_t gapMs_;
    std::array<Served, kMeterSlots> served_;
    // Parent of the notifiers and timers: they may be retired from their own signals, so they go
    // later, and whatever is left goes with the server.
    QObject owner_;
};

}  // namespace tessun
