// The SDP reply reader: the input is the attribute lists of a ServiceSearchAttribute reply. The
// answer is a channel RFCOMM can have, and any channel but the fallback is one of the input's
// bytes; a reply that makes the reader loop or allocate shows up as a time-out or a leak.
#include <algorithm>
#include <cstdlib>

#include "platform/sdp_serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t channel = tessun::RfcommChannelFromAttributeLists(data, size);
    if (channel < tessun::kFirstRfcommChannel || channel > tessun::kLastRfcommChannel) std::abort();
    if (channel != tessun::kFallbackRfcommChannel && std::find(data, data + size, channel) == data + size) std::abort();
    return 0;
}
