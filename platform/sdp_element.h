// SDP data elements, as Bluetooth defines them for service discovery: a header byte with the type
// descriptor in its high 5 bits and the size index in its low 3, then for size indices 5..7 an 8-,
// 16- or 32-bit length, then the data. A bounded reader of them: every declared length is checked
// against the bytes left, nesting is limited, nothing is allocated. Pure: no platform call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tessun {

enum class SdpType : uint8_t {
    Nil = 0,
    Uint = 1,
    Int = 2,
    Uuid = 3,
    Text = 4,
    Bool = 5,
    Sequence = 6,
    Alternative = 7,
    Url = 8,
};

struct SdpElement {
    SdpType type = SdpType::Nil;
    std::span<const uint8_t> data;  // the element's data, header and length excluded
};

// Nesting deeper than this (the outermost element read at depth 0) is treated as malformed.
inline constexpr int kMaxSdpDepth = 8;

// Reads the elements that follow one another in a span of bytes. The first malformed header (a
// reserved type, a size index the type may not have, a length beyond the bytes left) fails the
// reader: Next then returns none for good.
class SdpElementReader {
public:
    explicit SdpElementReader(std::span<const uint8_t> bytes, int depth = 0) : bytes_(bytes), depth_(depth) {}

    // The next element; none at the end of the bytes or once the reader failed.
    std::optional<SdpElement> Next();
    // A reader of a sequence's or alternative's members, one level deeper; a failed reader for an
    // element of another type or beyond kMaxSdpDepth.
    SdpElementReader Members(const SdpElement& element) const;

    bool Failed() const { return failed_; }
    // Every byte read as whole elements.
    bool Done() const { return !failed_ && offset_ == bytes_.size(); }

private:
    SdpElementReader(std::span<const uint8_t> bytes, int depth, bool failed)
        : bytes_(bytes), depth_(depth), failed_(failed) {}

    std::span<const uint8_t> bytes_;
    int depth_ = 0;
    bool failed_ = false;
    size_t offset_ = 0;
};

// An unsigned integer of 1, 2, 4 or 8 bytes; none for another type or size (a 16-byte one too).
std::optional<uint64_t> SdpUint(const SdpElement& element);
// A UUID as its 32-bit short form, when it has one: a 16- or 32-bit UUID, or a 128-bit one on the
// Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB; none otherwise.
std::optional<uint32_t> SdpShortUuid(const SdpElement& element);

}  // namespace tessun
