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
    void Feed(const uint8_t* bytes, size_t length);
    // The payload of the next whole request, in arrival order; nullopt while none is complete.
    std::optional<std::vector<uint8_t>> Next();
    void Clear() { buffer_.clear(); }

private:
    std::vector<uint8_t> buffer_;
};

}  // namespace tessun::sim
