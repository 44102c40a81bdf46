// The one request that waits for its answer, and whether a received frame answers it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

namespace tessun {

struct InFlightRequest {
    uint8_t opcode = 0;  // 0: nothing is waited for
    uint32_t address = 0;  // a block read's address and length
    uint32_t length = 0;
};

// What a request payload that was just sent waits for.
InFlightRequest InFlightOf(const uint8_t* payload, size_t n);

// True when the answer carries the request's opcode; a successful block answer must also name
// the block that was asked for and carry exactly its bytes. Anything else is a late or stray
// answer to an earlier request.
bool AnswersRequest(const InFlightRequest& request, const PayloadView& answer);

}  // namespace tessun
