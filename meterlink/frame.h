// The meter's frame: AA, payload length (2 bytes LE), payload, Crc8 of the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Told what the assembler throws away while it looks for frames (a trace of the link listens).
class FrameDiscards {
public:
    enum class Why {
        Garbage,   // bytes that cannot begin a frame
        Length,    // a start byte whose length field announces no frame the bytes bring
        Checksum,  // a whole frame whose checksum does not match
    };
    virtual ~FrameDiscards() = default;
    virtual void Discarded(Why why, std::span<const uint8_t> bytes) = 0;
};

// Reassembles response frames from stream reads into a 200-byte buffer, as a stream parser: reads
// may cut a frame anywhere or bring several frames at once. Bytes that cannot begin a frame are
// skipped up to the next start byte; a frame whose length or checksum is wrong is dropped and the
// search goes on from the byte after its start. The buffer then always begins with a frame or the
// beginning of one, and the bytes after a complete frame wait for the next.
class FrameAssembler {
public:
    // Takes the bytes of one read (at most Room() of them are kept); true when the buffer now
    // begins with one complete frame. What is thrown away meanwhile is told to discards, if any.
    bool Feed(const uint8_t* chunk, size_t length, FrameDiscards* discards = nullptr);
    // Bytes the next read may bring; 0 only while a complete frame fills the buffer.
    size_t Room() const { return buffer_.size() - length_; }
    // Drops the complete frame at the front (after it was handled) and keeps what follows it.
    void ConsumeFrame(FrameDiscards* discards = nullptr);
    // Empties the buffer and zero-fills it.
    void Clear();

    bool Complete() const {
        return length_ >= 3 && FrontLength() <= length_ && IsWholeFrame(buffer_.data(), FrontLength());
    }
    const uint8_t* Payload() const { return buffer_.data() + 3; }
    size_t PayloadLength() const { return Complete() ? FrontLength() - kFrameOverhead : 0; }
    // The complete frame at the front, start byte to checksum; empty while there is none.
    std::span<const uint8_t> Frame() const { return {buffer_.data(), Complete() ? FrontLength() : 0}; }
    size_t Length() const { return length_; }

private:
    // The length of the frame that the front's length field announces.
    size_t FrontLength() const { return kFrameOverhead + (buffer_[1] | (size_t{buffer_[2]} << 8)); }
    size_t LaterWholeFrame() const;
    void Drop(size_t count);
    void Synchronise(FrameDiscards* discards);

    std::array<uint8_t, kMaxReceivedFrame> buffer_{};
    size_t length_ = 0;
};

}  // namespace tessun
