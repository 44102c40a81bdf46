// The poll loop: the 100 ms poll of every listed meter, the timers that put the periodic
// requests into the records, and the power events of suspend and resume. The window and the
// headless service each run one; what it finds goes to its client.
#pragma once

#include <cstdint>

#include "meterlink/meters.h"
#include "shell/readiness.h"
#include "shell/timer_host.h"

namespace tessun {

// Timers of the poll loop.
enum PollTimerId : int {
    kTimerRealTime = 123,
    kTimerPoll = 234,
    kTimerReread = 789,
    kTimerKeepAlive = 890,
};

inline constexpr int kPollPeriodMs = 100;

// Whether any listed meter is connected or connecting, so that the poll loop has work.
bool PollNeeded(const MeterSet& meters);

// What the loop reports, in the order of a tick.
class PollClient {
public:
    virtual ~PollClient() = default;
    // Meter index (connected) was polled and its Poll returned events; true when what the
    // meters' states show has changed by it.
    virtual bool MeterPolled(int index, uint32_t events) = 0;
    // What the meters' states show has changed: a link made, lost or given up, a reading;
    // reload 1 after a resume, when every link is made anew.
    virtual void MetersChanged(int reload) = 0;
    // Connection attempts ended without a link in this tick; the loop is re-armed before.
    virtual void AttemptsGivenUp() = 0;
};

class PollLoop {
public:
    // requestGapMs: the pause before the next request on a socket served on readiness.
    PollLoop(MeterSet& meters, TimerHost& timers, PollClient& client, int64_t requestGapMs = kDefaultRequestGapMs);
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // Starts the poll and the request timers.
    void Start();
    // Wakes the timers that sleep, after a meter was set to connect.
    void Resume();
    // Handles an elapsed timer of the loop (killed first, re-armed while there is work);
    // false for an id that is not the loop's.
    bool OnTimer(int id);
    // kPowerSuspend and kPowerResume: the links held before a suspend are made anew after it.
    void OnPowerEvent(int event);

private:
    void Tick();
    void QueueRequests(int timerId);

    MeterSet& meters_;
    TimerHost& timers_;
    PollClient& client_;
    ReadinessServer readiness_;  // the mirroring meters' sockets between ticks
};

}  // namespace tessun
