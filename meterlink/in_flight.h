// The one request that waits for its answer, and whether a received frame answers it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "meterlink/protocol.h"

namespace tessun {

struct InFlightRequest {
    uint8_t opcode = 0;    // 0: nothing is waited for
    uint32_t address = 0;  // a block read's address and length, or a firmware piece's offset and length
    uint32_t length = 0;
    uint32_t copies = 1;          // how often it went out without being answered
    uint32_t duplicatesOwed = 0;  // answered already: the acknowledgements of its other copies still to come
    // Sent while an earlier request was unanswered: that answer may still come ahead of this one's.
    bool afterUnanswered = false;
};

// What waits for an answer once this request payload went out; the same request sent again
// before its answer came adds a copy.
InFlightRequest InFlightAfterSending(const InFlightRequest& waiting, const uint8_t* payload, size_t n);

enum class AnswerMatch {
    Stray,      // a late or stray answer to an earlier request: dropped
    Awaited,    // the answer to the request
    Duplicate,  // the acknowledgement of another copy of a firmware piece already acknowledged: dropped
};

// An answer must carry the request's opcode; a successful block answer must also name the block
// that was asked for and carry exactly its bytes.
AnswerMatch MatchAnswer(const InFlightRequest& request, const PayloadView& answer);

// What still waits once the request was answered: nothing, or, for a firmware piece that went out
// more than once, the acknowledgements of its other copies. They carry no offset, so they would
// otherwise be taken for the next piece's.
InFlightRequest AfterAnswer(const InFlightRequest& request);

// What still waits once a duplicate acknowledgement was dropped.
InFlightRequest AfterDuplicate(const InFlightRequest& request);

}  // namespace tessun
