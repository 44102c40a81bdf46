// The meter's frame: AA, payload length (2 bytes LE), payload, Crc8 of the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessun {

inline constexpr uint8_t kFrameStart = 0xAA;
inline constexpr size_t kFrameOverhead = 4;
inline constexpr size_t kMaxReceivedFrame = 200;

// CRC-8 with polynomial 0x85, MSB first, no reflection, no final XOR.
uint8_t Crc8(const uint8_t* bytes, size_t count);

// The n + 4 bytes of a frame around the given payload.
std::vector<uint8_t> BuildFrame(const uint8_t* payload, size_t n);

// True when the bytes are exactly one whole frame with a matching checksum.
bool IsWholeFrame(const uint8_t* bytes, size_t length);

// Reassembles one response frame from stream reads into a 200-byte buffer.
class FrameAssembler {
public:
    // Takes the bytes of one read; true when the buffer now holds one complete frame.
    bool Feed(const uint8_t* chunk, size_t length);
    void Clear();

    bool Complete() const { return IsWholeFrame(buffer_.data(), length_); }
    const uint8_t* Payload() const { return buffer_.data() + 3; }
    size_t PayloadLength() const { return Complete() ? length_ - kFrameOverhead : 0; }
    size_t Length() const { return length_; }

private:
    std::array<uint8_t, kMaxReceivedFrame> buffer_{};
    size_t length_ = 0;
};

}  // namespace tessun
