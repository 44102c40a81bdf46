/*
 * Runs one tick of a meter record: poll it or try to connect, then queue the timed requests that
 * are due.
 */
#include "tests/support/owner_tick.h"

namespace tessun::test {

uint32_t PollOrConnect(CTessun& record, int64_t gapMs) {
    if (record.IsConnected()) return record.Poll(gapMs);
    if (record.reconnect) record.PollConnect();
    return 0;
}

void QueueDueRequests(CTessun& record, int64_t tick, std::span<const TimedRequest> timers) {
    for (const TimedRequest& timer : timers)
        if (tick % (timer.periodMs / kTickMs) == 0) QueueTimedRequest(record, timer);
}

uint32_t DriveRecord(CTessun& record, int64_t tick, std::span<const TimedRequest> timers) {
    const uint32_t events = PollOrConnect(record);
    QueueDueRequests(record, tick, timers);
    return events;
}

}  // namespace tessun::test
