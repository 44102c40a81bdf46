#include "request_reader.h"

#include <algorithm>

#include "frame.h"
#include "protocol.h"

namespace tessun::sim {

void RequestReader::Feed(const uint8_t* bytes, size_t length) { buffer_.insert(buffer_.end(), bytes, bytes + length); }

std::optional<std::vector<uint8_t>> RequestReader::Next() {
    for (;;) {
        const auto start = std::find(buffer_.begin(), buffer_.end(), kFrameStart);
        buffer_.erase(buffer_.begin(), start);
        if (buffer_.size() < 3) return std::nullopt;
        const size_t n = buffer_[1] | (size_t{buffer_[2]} << 8);
        if (n == 0 || n > kMaxResponsePayload) {
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < n + kFrameOverhead) return std::nullopt;
        if (!IsWholeFrame(buffer_.data(), n + kFrameOverhead)) {
            buffer_.erase(buffer_.begin());
            continue;
        }
        std::vector<uint8_t> payload(buffer_.begin() + 3, buffer_.begin() + 3 + static_cast<long>(n));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(n + kFrameOverhead));
        return payload;
    }
}

}  // namespace tessun::sim
