// The owner's side of the 100 ms tick, as the program's poll loop and request timers drive a
// meter record, for rigs that run records on a tick count of their own.
#pragma once

#include <cstdint>
#include <span>

#include "meterlink/tessun.h"
#include "meterlink/timed_requests.h"

namespace tessun::test {

inline constexpr int kTickMs = 100;

// Polls the record while connected (gapMs as CTessun::Poll takes it), or tries to connect while
// it is set to reconnect; the poll's event word, 0 without a poll.
uint32_t PollOrConnect(CTessun& record, int64_t gapMs = 0);

// The timers that fall due on tick (counted from 1, one a tick from the start) put their
// requests in.
void QueueDueRequests(CTessun& record, int64_t tick, std::span<const TimedRequest> timers = kTimedRequests);

// Both, as one meter's part of the poll loop's tick; the poll's event word.
uint32_t DriveRecord(CTessun& record, int64_t tick, std::span<const TimedRequest> timers = kTimedRequests);

}  // namespace tessun::test
