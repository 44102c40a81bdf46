/*
 * Cuts a byte stream into request payloads, using one buffer and a head index. Next moves the head
 * past noise and finished frames; the consumed bytes are erased only when Feed runs again.
 */
#include "sim/request_reader.h"

#include <algorithm>

#include "meterlink/frame.h"
#include "meterlink/protocol.h"

namespace tessun::sim {

size_t RequestReader::Feed(const uint8_t* bytes, size_t length) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(head_));
    head_ = 0;
    const size_t taken = std::min(length, Room());
    buffer_.insert(buffer_.end(), bytes, bytes + taken);
    return taken;
}

bool RequestReader::HasRequest() const {
    // Next moves the head even when it finds nothing, so the question is put to a copy.
    RequestReader copy = *this;
    return copy.Next().has_value();
}

std::optional<std::vector<uint8_t>> RequestReader::Next() {
    for (;;) {
        head_ = static_cast<size_t>(std::find(buffer_.begin() + static_cast<long>(head_), buffer_.end(), kFrameStart) -
                                    buffer_.begin());
        const uint8_t* frame = buffer_.data() + head_;
        const size_t held = buffer_.size() - head_;
        if (held < 3) return std::nullopt;
        // The length is little-endian: bytes 05 01 mean 261.
        const size_t n = frame[1] | (size_t{frame[2]} << 8);
        if (n == 0 || n > kMaxResponsePayload) {
            ++head_;
            continue;
        }
        if (held < n + kFrameOverhead) return std::nullopt;
        if (!IsWholeFrame(frame, n + kFrameOverhead)) {
            // Only the start byte is skipped, because a real frame may begin inside the rejected
            // one.
            ++head_;
            continue;
        }
        head_ += n + kFrameOverhead;
        return std::vector<uint8_t>(frame + 3, frame + 3 + n);
    }
}

}  // namespace tessun::sim
