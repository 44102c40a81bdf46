// The data element header, read by two tables: what each size index means, and which size
// indices each type descriptor may take.
#include "platform/sdp_element.h"

#include <algorithm>
#include <array>

namespace tessun {
namespace {

// Size index: the data's own size, or the width of the length that follows the header.
struct SizeForm {
    uint8_t dataBytes;
    uint8_t lengthBytes;
};
constexpr std::array<SizeForm, 8> kSizeForms = {{
    {1, 0},   // 0: 1 byte (0 for nil)
    {2, 0},   // 1
    {4, 0},   // 2
    {8, 0},   // 3
    {16, 0},  // 4
    {0, 1},   // 5: length in the next 8 bits
    {0, 2},   // 6: length in the next 16 bits
    {0, 4},   // 7: length in the next 32 bits
}};

// Type descriptor: the size indices it may take (bit i for index i); types 9..31 are reserved.
struct TypeForm {
    SdpType type;
    uint8_t sizeIndices;
};
constexpr uint8_t kFixed = 0b0001'1111;     // indices 0..4
constexpr uint8_t kVariable = 0b1110'0000;  // indices 5..7
constexpr std::array<TypeForm, 9> kTypeForms = {{
    {SdpType::Nil, 0b0000'0001},  // index 0 only, and then no data
    {SdpType::Uint, kFixed},
    {SdpType::Int, kFixed},
    {SdpType::Uuid, 0b0001'0110},  // 2, 4 or 16 bytes
    {SdpType::Text, kVariable},
    {SdpType::Bool, 0b0000'0001},  // 1 byte
    {SdpType::Sequence, kVariable},
    {SdpType::Alternative, kVariable},
    {SdpType::Url, kVariable},
}};

uint64_t BigEndian(std::span<const uint8_t> bytes) {
    uint64_t value = 0;
    for (const uint8_t b : bytes) value = value << 8 | b;
    return value;
}

// The Bluetooth base UUID, 00000000-0000-1000-8000-00805F9B34FB, after its first 4 bytes.
constexpr std::array<uint8_t, 12> kBaseUuidTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                   0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

}  // namespace

std::optional<SdpElement> SdpElementReader::Next() {
    if (failed_ || offset_ >= bytes_.size()) return std::nullopt;
    const std::span<const uint8_t> rest = bytes_.subspan(offset_);
    const uint8_t descriptor = rest[0] >> 3;
    const uint8_t sizeIndex = rest[0] & 0x07;
    if (descriptor >= kTypeForms.size() || !(kTypeForms[descriptor].sizeIndices >> sizeIndex & 1)) {
        failed_ = true;
        return std::nullopt;
    }
    const SdpType type = kTypeForms[descriptor].type;
    const SizeForm form = kSizeForms[sizeIndex];
    size_t header = 1;
    size_t length = type == SdpType::Nil ? 0 : form.dataBytes;
    if (form.lengthBytes > 0) {
        if (rest.size() - header < form.lengthBytes) {
            failed_ = true;
            return std::nullopt;
        }
        length = static_cast<size_t>(BigEndian(rest.subspan(header, form.lengthBytes)));
        header += form.lengthBytes;
    }
    if (rest.size() - header < length) {
        failed_ = true;
        return std::nullopt;
    }
    offset_ += header + length;
    return SdpElement{type, rest.subspan(header, length)};
}

SdpElementReader SdpElementReader::Members(const SdpElement& element) const {
    const bool container = element.type == SdpType::Sequence || element.type == SdpType::Alternative;
    const bool tooDeep = depth_ + 1 > kMaxSdpDepth;
    return SdpElementReader(element.data, depth_ + 1, !container || tooDeep);
}

std::optional<uint64_t> SdpUint(const SdpElement& element) {
    if (element.type != SdpType::Uint || element.data.size() > 8) return std::nullopt;
    return BigEndian(element.data);
}

std::optional<uint32_t> SdpShortUuid(const SdpElement& element) {
    if (element.type != SdpType::Uuid) return std::nullopt;
    const std::span<const uint8_t> d = element.data;
    if (d.size() == 2 || d.size() == 4) return static_cast<uint32_t>(BigEndian(d));
    if (d.size() == 16 && std::equal(kBaseUuidTail.begin(), kBaseUuidTail.end(), d.begin() + 4))
        return static_cast<uint32_t>(BigEndian(d.first(4)));
    return std::nullopt;
}

}  // namespace tessun
