// The periodic requests a record's owner puts in on its timers: real-time readings and the
// re-read of header and ring tails while the meter measures, a keep-alive while it is stopped
// and idle.
#pragma once

#include <cstdint>

#include "meterlink/tessun.h"

namespace tessun {

struct TimedRequest {
    int periodMs;
    int measureState;          // MeasurementState a meter must have
    bool onlyWithoutRequests;  // only while its requestFlags are 0
    uint32_t bits;
};

inline constexpr TimedRequest kRealTimeRequest{1000, 1, false, ReqRealTime};
inline constexpr TimedRequest kRereadRequest{30000, 1, false, ReqPeriodicReread};
inline constexpr TimedRequest kKeepAliveRequest{5000, 0, true, ReqKeepAlive};
inline constexpr TimedRequest kTimedRequests[] = {kRealTimeRequest, kRereadRequest, kKeepAliveRequest};

// Adds the request's bits when the record is connected and the request serves its state.
void QueueTimedRequest(CTessun& record, const TimedRequest& request);

}  // namespace tessun
