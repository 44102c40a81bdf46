// The Serial Port service's RFCOMM channel, asked of the device over libbluetooth's
// non-blocking SDP session and stepped from the socket's readiness tests. The reply's attribute
// lists go to our own reader, never to libbluetooth's record parser (sdp_extract_pdu).
#include "platform/sdp_channel.h"

#include <poll.h>
#include <sys/socket.h>

namespace tessun {
namespace {

// Puts the lowest byte first, as bdaddr_t stores it: 0x001122334455 gives b[0] = 0x55 and b[5] =
// 0x00.
bdaddr_t ToBdaddr(uint64_t address) {
    bdaddr_t result{};
    for (int i = 0; i < 6; ++i) result.b[i] = static_cast<uint8_t>(address >> (8 * i));
    return result;
}

}  // namespace

// A connect that fails at once still counts as a finished query: the first Step then returns the
// fallback channel.
SerialPortChannelQuery::SerialPortChannelQuery(uint64_t address) {
    const bdaddr_t any{};
    const bdaddr_t target = ToBdaddr(address);
    session_ = sdp_connect(&any, &target, SDP_NON_BLOCKING);
    if (!session_) Finish(kFallbackRfcommChannel);
}

SerialPortChannelQuery::~SerialPortChannelQuery() { CloseSession(); }

// Clearing the pointer makes a second call harmless, as when the destructor runs after Step has
// closed the session.
void SerialPortChannelQuery::CloseSession() {
    if (session_) sdp_close(session_);
    session_ = nullptr;
}

// The zero time-out makes this a pure test that never waits. poll also reports error and hang-up
// bits that were not asked for; a failed poll reads as not ready.
short SerialPortChannelQuery::Ready(short events) const {
    pollfd entry{sdp_get_socket(session_), events, 0};
    return ::poll(&entry, 1, 0) > 0 ? entry.revents : 0;
}

// Does at most one stage per call and gives no value while the answer is pending. Once done,
// further calls return the same channel.
std::optional<uint8_t> SerialPortChannelQuery::Step() {
    if (phase_ == Phase::Connecting) {
        if (!Ready(POLLOUT)) return std::nullopt;
        int error = 0;
        socklen_t length = sizeof(error);
        // A non-blocking connect reports its end as writable whether it succeeded or not; SO_ERROR
        // tells which.
        if (getsockopt(sdp_get_socket(session_), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            Finish(kFallbackRfcommChannel);
        else
            SendQuery();
    } else if (phase_ == Phase::Querying) {
        // POLLIN is tested before the error bits, so a reply that arrived together with a hang-up
        // is still read.
        const short ready = Ready(POLLIN);
        if (ready & POLLIN) {
            // Returns 0 while a continuation was requested; the callback ends the query otherwise.
            if (sdp_process(session_) != 0 && phase_ != Phase::Done) Finish(kFallbackRfcommChannel);
        } else if (ready & (POLLERR | POLLHUP | POLLNVAL)) {
            Finish(kFallbackRfcommChannel);
        }
    }
    if (phase_ != Phase::Done) return std::nullopt;
    CloseSession();
    return channel_;
}

void SerialPortChannelQuery::SendQuery() {
    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    // A range holds its first attribute in the high 16 bits and its last in the low 16: 0x0000 to
    // 0xFFFF.
    uint32_t allAttributes = 0x0000FFFF;
    sdp_list_t* search = sdp_list_append(nullptr, &serialPort);
    sdp_list_t* attributes = sdp_list_append(nullptr, &allAttributes);
    // The callback is set before the request goes out, because sdp_process delivers the reply
    // through it.
    const bool sent = sdp_set_notify(session_, &SerialPortChannelQuery::OnResponse, this) == 0 &&
                      sdp_service_search_attr_async(session_, search, SDP_ATTR_REQ_RANGE, attributes) == 0;
    // The list nodes point at the locals above, so only the nodes are freed and no element
    // destructor is given.
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    if (sent)
        phase_ = Phase::Querying;
    else
        Finish(kFallbackRfcommChannel);
}

void SerialPortChannelQuery::OnResponse(uint8_t type, uint16_t status, uint8_t* rsp, size_t size, void* self) {
    const bool answered = type == SDP_SVC_SEARCH_ATTR_RSP && status == 0;
    static_cast<SerialPortChannelQuery*>(self)->Finish(
        answered ? RfcommChannelFromAttributeLists(rsp, size) : kFallbackRfcommChannel);
}

// Leaves the session open on purpose: OnResponse gets here from inside sdp_process, which is still
// using it. Step closes it afterwards.
void SerialPortChannelQuery::Finish(uint8_t channel) {
    channel_ = channel;
    phase_ = Phase::Done;
}

}  // namespace tessun
