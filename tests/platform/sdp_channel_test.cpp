/*
 * Builds small Bluetooth SDP replies by hand and checks which RFCOMM channel is read out of them.
 * Uuid16 and Uint8 give single elements, Attribute puts a 16-bit id in front of a value, and
 * Sequence adds a header with the length. A reply is one outer sequence that holds the records.
 */
#include "sdp_channel.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessun {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The length has one byte here, so a body can have at most 255 bytes if the header is to match it.
Bytes Sequence(const Bytes& body) { return Join({{0x35, static_cast<uint8_t>(body.size())}, body}); }
Bytes Uuid16(uint16_t v) { return {0x19, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes Uint8(uint8_t v) { return {0x08, v}; }
Bytes Attribute(uint16_t id, const Bytes& value) {
    return Join({{0x09, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}, value});
}
// The value is a 32-bit unsigned integer: Handle(1) carries 0x00010001.
Bytes Handle(uint8_t n) { return Attribute(0x0000, {0x0A, 0x00, 0x01, 0x00, n}); }

// A Serial Port record whose protocol list is L2CAP then RFCOMM on the given channel.
Bytes SerialPortRecord(uint8_t channel) {
    return Sequence(Join({Handle(1), Attribute(0x0001, Sequence(Uuid16(0x1101))),
                          Attribute(0x0004, Sequence(Join({Sequence(Uuid16(0x0100)),
                                                           Sequence(Join({Uuid16(0x0003), Uint8(channel)}))})))}));
}

// A record that names only L2CAP in its protocol list.
Bytes L2capOnlyRecord() {
    return Sequence(Join({Handle(2), Attribute(0x0004, Sequence(Sequence(Join({Uuid16(0x0100)}))))}));
}

TEST(RfcommChannelFromAttributeLists, TakesTheChannelOfTheSerialPortRecord) {
    const Bytes response = Sequence(SerialPortRecord(5));
    EXPECT_EQ(RfcommChannelFromAttributeLists(response.data(), response.size()), 5);
}

TEST(RfcommChannelFromAttributeLists, SkipsRecordsWithoutRfcomm) {
    // The L2CAP-only record stands first, so 3 comes back only if the search goes on past it.
    const Bytes response = Sequence(Join({L2capOnlyRecord(), SerialPortRecord(3)}));
    EXPECT_EQ(RfcommChannelFromAttributeLists(response.data(), response.size()), 3);
}

TEST(RfcommChannelFromAttributeLists, FallsBackToChannelOneWithoutARecord) {
    const Bytes none = Sequence({});
    const Bytes onlyL2cap = Sequence(L2capOnlyRecord());
    // The header declares 0x40, or 64, bytes and one follows.
    const Bytes garbage = {0x35, 0x40, 0x01};
    EXPECT_EQ(RfcommChannelFromAttributeLists(none.data(), none.size()), kFallbackRfcommChannel);
    EXPECT_EQ(RfcommChannelFromAttributeLists(onlyL2cap.data(), onlyL2cap.size()), kFallbackRfcommChannel);
    EXPECT_EQ(RfcommChannelFromAttributeLists(garbage.data(), garbage.size()), kFallbackRfcommChannel);
    EXPECT_EQ(RfcommChannelFromAttributeLists(nullptr, 0), kFallbackRfcommChannel);
}

}  // namespace
}  // namespace tessun
