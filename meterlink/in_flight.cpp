/*
 * Tracks the request that awaits an answer as plain values: the functions take the present state
 * and return the next one or a verdict, without changing what they were given. Sending gives a new
 * state, MatchAnswer judges a received payload against it, and AfterAnswer or AfterDuplicate gives
 * the state that follows.
 */
#include "meterlink/in_flight.h"

namespace tessun {
namespace {

constexpr size_t kBlockAnswerFields = 6;  // opcode, status, address (2), length (2)

bool AddressedRequest(uint8_t opcode) {
    return opcode == static_cast<uint8_t>(Op::ReadBlock) || opcode == static_cast<uint8_t>(Op::WriteFirmwareBlock);
}

}  // namespace

InFlightRequest InFlightAfterSending(const InFlightRequest& waiting, const uint8_t* payload, size_t n) {
    const PayloadView p(payload, n);
    InFlightRequest request;
    request.opcode = p.Opcode();
    if (AddressedRequest(request.opcode)) {
        request.address = p.Le(1, 2);
        request.length = p.Le(3, 2);
    }
    // While duplicates are owed, the same piece sent again counts as a new request with one copy.
    const bool again = waiting.duplicatesOwed == 0 && waiting.opcode == request.opcode &&
                       waiting.address == request.address && waiting.length == request.length;
    if (again) request.copies = waiting.copies + 1;
    request.afterUnanswered = again ? waiting.afterUnanswered : waiting.opcode != 0 && waiting.copies > 0;
    return request;
}

AnswerMatch MatchAnswer(const InFlightRequest& request, const PayloadView& answer) {
    if (request.opcode == 0 || answer.Opcode() != request.opcode) return AnswerMatch::Stray;
    if (request.duplicatesOwed > 0) return AnswerMatch::Duplicate;
    if (request.opcode != static_cast<uint8_t>(Op::ReadBlock) || answer.Status() != 0) return AnswerMatch::Awaited;
    // The payload length must fit too: a read of 16 bytes needs an answer of 22.
    const bool sameBlock = answer.Le(2, 2) == request.address && answer.Le(4, 2) == request.length &&
                           answer.Length() == kBlockAnswerFields + request.length;
    return sameBlock ? AnswerMatch::Awaited : AnswerMatch::Stray;
}

InFlightRequest AfterAnswer(const InFlightRequest& request) {
    if (request.opcode != static_cast<uint8_t>(Op::WriteFirmwareBlock) || request.copies < 2) return {};
    InFlightRequest owed = request;
    // A piece sent three times leaves two owed after its first acknowledgement; AfterDuplicate
    // counts them down to an empty request.
    owed.duplicatesOwed = request.copies - 1;
    return owed;
}

InFlightRequest AfterDuplicate(const InFlightRequest& request) {
    if (request.duplicatesOwed <= 1) return {};
    InFlightRequest owed = request;
    --owed.duplicatesOwed;
    return owed;
}

}  // namespace tessun
