// Reads a fuzz input as a script: bytes and small numbers taken from the front, zero once used up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessun::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return offset_ >= size_; }
    uint8_t Byte() { return Empty() ? 0 : data_[offset_++]; }
    uint16_t Word() {
        const uint8_t low = Byte();  // two statements: the order of the reads is fixed
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    // Up to length bytes (fewer at the end of the input).
    std::vector<uint8_t> Bytes(size_t length) {
        const size_t n = std::min(length, size_ - std::min(offset_, size_));
        std::vector<uint8_t> out(data_ + offset_, data_ + offset_ + n);
        offset_ += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace tessun::fuzz
