// The RFCOMM channel of the Serial Port service, read from the attribute lists of an SDP
// ServiceSearchAttribute reply with the bounded data element reader (sdp_element.h). Pure: no
// platform call, no allocation; any reply, however malformed, is read in time linear in its size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessun {

// The channel used when the device offers no Serial Port record or the query fails.
inline constexpr uint8_t kFallbackRfcommChannel = 1;

// The attributes and UUIDs the reading looks for (Bluetooth Assigned Numbers).
inline constexpr uint16_t kServiceClassIdListAttribute = 0x0001;
inline constexpr uint16_t kProtocolDescriptorListAttribute = 0x0004;
inline constexpr uint32_t kSerialPortClassUuid = 0x1101;
inline constexpr uint32_t kRfcommProtocolUuid = 0x0003;
// RFCOMM server channels are 1..30.
inline constexpr uint8_t kFirstRfcommChannel = 1;
inline constexpr uint8_t kLastRfcommChannel = 30;

// The attribute lists are a sequence of records, each a sequence of attribute id (uint16) and
// value pairs. The answer is the channel of the first record that is read whole, names the Serial
// Port class in its service class list (0x0001) and has a protocol descriptor list (0x0004; a
// sequence of protocol descriptors, or an alternative of such sequences) with an RFCOMM entry whose
// channel is a uint8 in 1..30. The fallback channel when no record does, or when the lists
// themselves are malformed.
uint8_t RfcommChannelFromAttributeLists(const uint8_t* data, size_t size);

}  // namespace tessun
