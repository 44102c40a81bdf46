/*
 * Merges request bits into requestFlags, so repeated ticks before sending collapse into one; unfit
 * requests are dropped.
 */
#include "meterlink/timed_requests.h"

namespace tessun {

void QueueTimedRequest(CTessun& record, const TimedRequest& request) {
    if (!record.IsConnected() || record.MeasurementState() != request.measureState) return;
    if (request.onlyWithoutRequests && record.requestFlags != 0) return;
    record.requestFlags |= request.bits;
}

}  // namespace tessun
