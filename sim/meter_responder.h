// The meter's answers: one row per command of its command set, each turning a request payload
// into a response payload and acting on the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/meter_model.h"
#include "meterlink/protocol.h"

namespace tessun::sim {

// Status byte of a response.
enum class Status : uint8_t {
    Ok = 0,
    BadParameter = 1,    // a field out of range, a write outside the writable area
    WrongMode = 2,       // the command is not served in the meter's current mode
    UnknownCommand = 3,
    Busy = 4,            // what an injected failure answers; the command was not carried out
};

struct Answer {
    Payload payload;
    int superviseSeconds = -1;  // set by KeepAlive: drop the link after this long without requests
};

// Carries out one request (payload with its opcode first, at least one byte) at host time hostNow
// (the model already advanced to it) and returns the answer.
Answer Respond(MeterModel& meter, const uint8_t* request, size_t length, int64_t hostNow);

// The short answer of a refused request: opcode and status only.
Payload StatusAnswer(uint8_t opcode, Status status);

}  // namespace tessun::sim
