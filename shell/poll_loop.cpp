#include "shell/poll_loop.h"

#include "platform/power_events.h"
#include "meterlink/timed_requests.h"
#include "meterlink/update_session.h"

namespace tessun {
namespace {

// Timers that put requests into the records, and the request each one adds.
struct RequestTimer {
    int id;
    TimedRequest request;
};
constexpr RequestTimer kRequestTimers[] = {
    {kTimerRealTime, kRealTimeRequest},
    {kTimerReread, kRereadRequest},
    {kTimerKeepAlive, kKeepAliveRequest},
};

const RequestTimer* FindRequestTimer(int id) {
    for (const auto& row : kRequestTimers)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

bool PollNeeded(const MeterSet& m) {
    for (int i = 0; i < m.meterCount; ++i)
        if (m.meters[i].IsConnected() || m.meters[i].reconnect) return true;
    return false;
}

PollLoop::PollLoop(MeterSet& meters, TimerHost& timers, PollClient& client, int64_t requestGapMs)
    : meters_(meters), timers_(timers), client_(client), readiness_(meters, requestGapMs) {}

void PollLoop::Start() {
    timers_.SetTimer(kTimerPoll, kPollPeriodMs);
    timers_.SetTimer(kTimerRealTime, kRealTimeRequest.periodMs);
    timers_.SetTimer(kTimerKeepAlive, kKeepAliveRequest.periodMs);
    timers_.SetTimer(kTimerReread, kRereadRequest.periodMs);
}

void PollLoop::Resume() {
    if (!timers_.IsActive(kTimerPoll)) timers_.SetTimer(kTimerPoll, kPollPeriodMs);
    for (const RequestTimer& row : kRequestTimers)
        if (!timers_.IsActive(row.id)) timers_.SetTimer(row.id, row.request.periodMs);
}

bool PollLoop::OnTimer(int id) {
    const RequestTimer* row = FindRequestTimer(id);
    if (id != kTimerPoll && !row) return false;
    timers_.KillTimer(id);
    if (id == kTimerPoll) {
        Tick();  // restarts itself before it reports a failure
    } else {
        QueueRequests(id);
        if (PollNeeded(meters_)) timers_.SetTimer(id, row->request.periodMs);
    }
    return true;
}

void PollLoop::Tick() {
    bool changed = false;
    bool failed = false;
    MeterSet& m = meters_;
    if (m.listReady == 1) {
        // The count is read afresh: a client's refresh may run a nested loop.
        for (int i = 0; i < m.meterCount; ++i) {
            CTessun& meter = m.meters[i];
            if (meter.IsConnected()) {
                // What was handled on readiness since the last tick is reported with the tick's own.
                const HeldEvents held = readiness_.TakeEvents(i);
                // Most ticks hold nothing: the opcodes are looked through only when some came.
                if (held.opcodes.any())
                    for (size_t opcode = 1; opcode < held.opcodes.size(); ++opcode)
                        if (held.opcodes[opcode] && client_.MeterPolled(i, static_cast<uint32_t>(opcode) | held.bits))
                            changed = true;
                if (client_.MeterPolled(i, meter.Poll(readiness_.GapFor(i)) | (held.opcodes.none() ? held.bits : 0)))
                    changed = true;
            } else if (meter.reconnect) {
                if (meter.PollConnect() == 1) {
                    changed = true;
                    if (!meter.reconnect && !meter.connected) failed = true;
                }
            }
        }
    }
    // The meters closed for a firmware update come back once it has ended.
    if (m.listReady == 1 && ReconnectAfterUpdate(m)) {
        changed = true;
        if (PollNeeded(m)) Resume();
    }
    // The sockets served on readiness follow the links made and closed in this tick.
    readiness_.Sync();
    if (changed) client_.MetersChanged(0);
    // With no meter connected or connecting the loop sleeps; Resume wakes it.
    if (PollNeeded(meters_)) timers_.SetTimer(kTimerPoll, kPollPeriodMs);
    if (failed) client_.AttemptsGivenUp();
}

void PollLoop::QueueRequests(int timerId) {
    const RequestTimer* row = FindRequestTimer(timerId);
    MeterSet& m = meters_;
    if (!row || m.listReady != 1) return;
    for (int i = 0; i < m.meterCount; ++i) QueueTimedRequest(m.meters[i], row->request);
}

void PollLoop::OnPowerEvent(int event) {
    MeterSet& m = meters_;
    if (event == kPowerSuspend) {
        for (int i = 0; i < m.meterCount; ++i) m.meters[i].MarkForResume();
    } else if (event == kPowerResume) {
        for (int i = 0; i < m.meterCount; ++i) m.meters[i].ReconnectAfterResume();
        if (PollNeeded(m)) Resume();
        client_.MetersChanged(1);
    }
}

}  // namespace tessun
