#include "in_flight.h"

namespace tessun {
namespace {

constexpr size_t kBlockAnswerFields = 6;  // opcode, status, address (2), length (2)

}  // namespace

InFlightRequest InFlightOf(const uint8_t* payload, size_t n) {
    const PayloadView p(payload, n);
    InFlightRequest request;
    request.opcode = p.Opcode();
    if (request.opcode == static_cast<uint8_t>(Op::ReadBlock)) {
        request.address = p.Le(1, 2);
        request.length = p.Le(3, 2);
    }
    return request;
}

bool AnswersRequest(const InFlightRequest& request, const PayloadView& answer) {
    if (request.opcode == 0 || answer.Opcode() != request.opcode) return false;
    if (request.opcode != static_cast<uint8_t>(Op::ReadBlock) || answer.Status() != 0) return true;
    return answer.Le(2, 2) == request.address && answer.Le(4, 2) == request.length &&
           answer.Length() == kBlockAnswerFields + request.length;
}

}  // namespace tessun
