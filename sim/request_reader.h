// The meter's side of the frame: collects request frames from stream reads. A frame with a bad
// checksum or an impossible length is skipped byte by byte until the next start byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessun::sim {

class RequestReader {
public:
    // Bytes held at most: a meter's receive buffer is small; a few frames of the longest request.
    static constexpr size_t kCapacity = 2048;

    // Takes as many bytes as there is room for and returns how many it took.
    size_t Feed(const uint8_t* bytes, size_t length);
    // The payload of the next whole request, in arrival order; nullopt while none is complete.
    std::optional<std::vector<uint8_t>> Next();
    // Whether Next would return a request now.
    bool HasRequest() const;
    // Room for more bytes (Feed takes no more than this).
    size_t Room() const { return kCapacity - Buffered(); }
    size_t Buffered() const { return buffer_.size() - head_; }
    void Clear() {
        buffer_.clear();
        head_ = 0;
    }

private:
    std::vector<uint8_t> buffer_;
    size_t head_ = 0;  // bytes before it are consumed; dropped at the next Feed
};

}  // namespace tessun::sim
