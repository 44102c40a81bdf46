// SDP data elements written out byte by byte, for the reader's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessun::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
inline Bytes BigEndian(uint64_t v, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// A sequence (type 6) or alternative (type 7) with an 8-, 16- or 32-bit length (size index 5, 6, 7).
inline Bytes Container(uint8_t type, int lengthBytes, const Bytes& body) {
    const uint8_t index = lengthBytes == 1 ? 5 : lengthBytes == 2 ? 6 : 7;
    return Join({{static_cast<uint8_t>(type << 3 | index)}, BigEndian(body.size(), lengthBytes), body});
}
inline Bytes Sequence(const Bytes& body) { return Container(6, body.size() < 256 ? 1 : 2, body); }
inline Bytes Sequence16(const Bytes& body) { return Container(6, 2, body); }
inline Bytes Sequence32(const Bytes& body) { return Container(6, 4, body); }
inline Bytes Alternative(const Bytes& body) { return Container(7, 1, body); }

inline Bytes Uint8(uint8_t v) { return {0x08, v}; }
inline Bytes Uint16(uint16_t v) { return Join({{0x09}, BigEndian(v, 2)}); }
inline Bytes Uint32(uint32_t v) { return Join({{0x0A}, BigEndian(v, 4)}); }
inline Bytes Uuid16(uint16_t v) { return Join({{0x19}, BigEndian(v, 2)}); }
inline Bytes Uuid32(uint32_t v) { return Join({{0x1A}, BigEndian(v, 4)}); }
// A 128-bit UUID on the Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB.
inline Bytes Uuid128(uint32_t v) {
    return Join({{0x1C}, BigEndian(v, 4), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}});
}
inline Bytes Text(const char* s) {
    Bytes body;
    for (; *s; ++s) body.push_back(static_cast<uint8_t>(*s));
    return Join({{0x25, static_cast<uint8_t>(body.size())}, body});
}

inline Bytes Attribute(uint16_t id, const Bytes& value) { return Join({Uint16(id), value}); }
inline Bytes Handle(uint32_t n) { return Attribute(0x0000, Uint32(0x00010000 + n)); }
inline Bytes ClassList(const Bytes& uuids) { return Attribute(0x0001, Sequence(uuids)); }
inline Bytes L2cap() { return Sequence(Uuid16(0x0100)); }
inline Bytes Rfcomm(const Bytes& channel) { return Sequence(Join({Uuid16(0x0003), channel})); }
inline Bytes Protocols(const Bytes& stack) { return Attribute(0x0004, Sequence(stack)); }

// A Serial Port record whose protocol list is L2CAP then RFCOMM on the given channel.
inline Bytes SerialPortRecord(uint8_t channel) {
    return Sequence(Join({Handle(1), ClassList(Uuid16(0x1101)), Protocols(Join({L2cap(), Rfcomm(Uint8(channel))}))}));
}
// An OBEX Object Push record (class 0x1105) on the given RFCOMM channel.
inline Bytes ObexPushRecord(uint8_t channel) {
    return Sequence(Join({Handle(2), ClassList(Uuid16(0x1105)),
                          Protocols(Join({L2cap(), Rfcomm(Uint8(channel)), Sequence(Uuid16(0x0008))}))}));
}

}  // namespace tessun::test
