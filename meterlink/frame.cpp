#include "meterlink/frame.h"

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

bool FrameAssembler::Feed(const uint8_t* chunk, size_t length, FrameDiscards* discards) {
    const size_t taken = std::min(length, Room());
    std::copy(chunk, chunk + taken, buffer_.begin() + static_cast<long>(length_));
    length_ += taken;
    Synchronise(discards);
    return Complete();
}

void FrameAssembler::ConsumeFrame(FrameDiscards* discards) {
    if (!Complete()) return;
    Drop(FrontLength());
    Synchronise(discards);
}

void FrameAssembler::Clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    length_ = 0;
}

void FrameAssembler::Drop(size_t count) {
    std::copy(buffer_.begin() + static_cast<long>(count), buffer_.begin() + static_cast<long>(length_), buffer_.begin());
    std::fill(buffer_.begin() + static_cast<long>(length_ - count), buffer_.begin() + static_cast<long>(length_), 0);
    length_ -= count;
}

// Where a whole frame with a matching checksum begins after the front, or 0 when none does.
size_t FrameAssembler::LaterWholeFrame() const {
    for (size_t at = 1; at + kFrameOverhead < length_; ++at) {
        if (buffer_[at] != kFrameStart) continue;
        const size_t n = buffer_[at + 1] | (size_t{buffer_[at + 2]} << 8);
        if (at + n + kFrameOverhead <= length_ && IsWholeFrame(buffer_.data() + at, n + kFrameOverhead)) return at;
    }
    return 0;
}

// Moves the front to the first place where a frame can begin: a start byte whose length field
// gives a frame that fits the buffer and, once all of it is there, whose checksum matches. Stops
// at a complete frame or at bytes that are still too few to decide. A start still waiting for
// bytes is given up for a whole frame already behind it: a start byte inside a corrupted answer
// may announce any length, and the link must not wait for bytes that no answer brings.
// Each byte is told once: the bytes of a frame told as dropped are not told again when they are
// then skipped, nor are the starts inside it that are tried and dropped.
void FrameAssembler::Synchronise(FrameDiscards* discards) {
    size_t told = 0;  // bytes at the front that were told as part of a dropped frame
    const auto dropTold = [&](size_t count) {
        told -= std::min(told, count);
        Drop(count);
    };
    const auto tell = [&](FrameDiscards::Why why, size_t from, size_t to) {
        if (discards && to > from) discards->Discarded(why, {buffer_.data() + from, to - from});
    };
    while (length_ > 0) {
        const auto start = std::find(buffer_.begin(), buffer_.begin() + static_cast<long>(length_), kFrameStart);
        if (start != buffer_.begin()) {
            const auto skipped = static_cast<size_t>(start - buffer_.begin());
            tell(FrameDiscards::Why::Garbage, std::min(told, skipped), skipped);
            dropTold(skipped);
            continue;
        }
        if (length_ < 3) return;
        const size_t n = FrontLength() - kFrameOverhead;
        const bool fits = n >= 1 && FrontLength() <= buffer_.size();
        if (fits && length_ < FrontLength()) {
            const size_t later = LaterWholeFrame();
            if (later == 0) return;
            if (told == 0) tell(FrameDiscards::Why::Length, 0, later);
            dropTold(later);
            continue;
        }
        if (fits && Complete()) return;
        if (told == 0) {
            // A length that fits and a whole frame there: only the checksum can be wrong.
            told = fits ? FrontLength() : 3;
            tell(fits ? FrameDiscards::Why::Checksum : FrameDiscards::Why::Length, 0, told);
        }
        dropTold(1);
    }
}

}  // namespace tessun
