#include "frame.h"

#include <algorithm>

namespace tessun {

namespace {

constexpr std::array<uint8_t, 256> MakeCrcTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) r = static_cast<uint8_t>((r & 0x80) ? (r << 1) ^ 0x85 : r << 1);
        table[i] = r;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

uint8_t Crc8(const uint8_t* bytes, size_t count) {
    uint8_t reg = 0;
    for (size_t i = 0; i < count; ++i) reg = kCrcTable[reg ^ bytes[i]];
    return reg;
}

std::vector<uint8_t> BuildFrame(const uint8_t* payload, size_t n) {
    std::vector<uint8_t> frame{kFrameStart, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>((n >> 8) & 0xFF)};
    frame.reserve(n + kFrameOverhead);
    frame.insert(frame.end(), payload, payload + n);
    frame.push_back(Crc8(payload, n));
    return frame;
}

bool IsWholeFrame(const uint8_t* bytes, size_t length) {
    if (length < kFrameOverhead + 1 || bytes[0] != kFrameStart) return false;
    const size_t n = bytes[1] | (size_t{bytes[2]} << 8);
    return n >= 1 && length == n + kFrameOverhead && Crc8(bytes + 3, n) == bytes[3 + n];
}

bool FrameAssembler::Feed(const uint8_t* chunk, size_t length) {
    if (length <= kMaxReceivedFrame && IsWholeFrame(chunk, length)) {
        std::fill(buffer_.begin(), buffer_.end(), 0);
        std::copy(chunk, chunk + length, buffer_.begin());
        length_ = length;
    } else if (length_ + length <= kMaxReceivedFrame) {
        std::copy(chunk, chunk + length, buffer_.begin() + length_);
        length_ += length;
    }
    return Complete();
}

void FrameAssembler::Clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    length_ = 0;
}

}  // namespace tessun
