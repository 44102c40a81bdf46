/*
 * Converts between requests or responses and their payload bytes, holding no state between calls.
 * Encoders return an empty payload when a request cannot be formed, and the mirror tests for that
 * before it sends. Decoders read through PayloadView, so a short payload yields zeros instead of
 * reading past its end. Block encoding and decoding share one range check, which lets the mirror
 * copy a decoded block straight into its image.
 */
#include "meterlink/protocol.h"

#include <algorithm>
#include <initializer_list>

namespace tessun {

namespace {

struct FixedRequest {
    Op op;
    // Refers to a backing array that lives as long as the table, because the table's own
    // initializer creates it.
    std::initializer_list<uint8_t> bytes;
};

// Requests whose payload is the same every time they are sent.
const FixedRequest kFixedRequests[] = {
    {Op::StartMeasurement, {2, 0x1E}},
    {Op::StopMeasurement, {3}},
    {Op::EraseData, {5}},
    {Op::GetRealTime, {8}},
    {Op::GetVersion, {11}},
    {Op::EnterUpdateMode, {13}},
    {Op::GetMode, {14}},
    {Op::LeaveUpdateMode, {15}},
    {Op::FinishFirmware, {16, 0x74, 0x58}},
    {Op::EraseFirmware, {17, 0x00, 0x00, 0x01, 0x00}},
    {Op::ReadFlash, {18, 0x00, 0xF0, 0x01, 0x00, 0x04, 0x00}},
    {Op::KeepAlive, {21, 0x14}},
};

// The list must fit the payload's fixed storage, as its size is not tested here; bytes after it
// stay zero.
Payload Make(std::initializer_list<uint8_t> bytes) {
    Payload p;
    std::copy(bytes.begin(), bytes.end(), p.bytes.begin());
    p.length = bytes.size();
    return p;
}

// The sum is formed in 64 bits so that a huge address cannot wrap. Address 0x7F80 with length 128
// ends at 0x8000 and passes; 0x7F81 fails. Passing also means both values fit the 16-bit fields
// written by PutLe16.
bool BlockInRange(uint32_t address, uint32_t length) {
    return length >= 1 && length <= kMaxBlock && uint64_t{address} + length <= kMemorySize;
}

void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The real-time fields: payload offset of the 24-bit value and its conversion.
struct MeasuredField {
    size_t offset;
    double divisor;
};
constexpr MeasuredField kCurrentField{2, 128.0};   // mA
constexpr MeasuredField kVoltageField{5, 1000.0};  // V
constexpr size_t kPowerOffset = 8;                 // raw x 5 mW
constexpr int32_t kPowerScale = 5;
constexpr size_t kStampOffset = 11;
constexpr size_t kStampLength = 6;

// A raw current of 256 gives 2.0 mA; with bit 23 set the result is 0.
double Convert(const PayloadView& p, const MeasuredField& f) {
    return Measured24(p.Le(f.offset, 3)) / f.divisor;
}

}  // namespace

// The width must not exceed 4, since a shift by 32 or more is undefined for this type.
uint32_t PayloadView::Le(size_t offset, size_t width) const {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{Byte(offset + i)} << (8 * i);
    return value;
}

Payload EncodeFixed(Op op) {
    for (const auto& row : kFixedRequests)
        if (row.op == op) return Make(row.bytes);
    return {};
}

// std::tm counts months from 0 and years from 1900, so tm_year 125 is sent as 25.
Payload EncodeSetClock(const std::tm& local) {
    return Make({1, static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(local.tm_min),
                 static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_mday),
                 static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>((local.tm_year + 1900) % 100),
                 static_cast<uint8_t>(local.tm_wday)});
}

Payload EncodeReadBlock(uint32_t address, uint32_t length) {
    if (!BlockInRange(address, length)) return {};
    Payload p;
    p.bytes[0] = static_cast<uint8_t>(Op::ReadBlock);
    PutLe16(&p.bytes[1], address);
    PutLe16(&p.bytes[3], length);
    p.length = 5;
    return p;
}

Payload EncodeBlockWrite(bool updateMode, uint32_t address, uint32_t length, const uint8_t* data) {
    if (!BlockInRange(address, length)) return {};
    Payload p;  // zero-filled data area
    p.bytes[0] = static_cast<uint8_t>(updateMode ? Op::WriteFirmwareBlock : Op::WriteBlock);
    PutLe16(&p.bytes[1], address);
    PutLe16(&p.bytes[3], length);
    // The caller must supply length readable bytes; at most 133 payload bytes are used.
    std::copy(data, data + length, p.bytes.begin() + 5);
    p.length = 5 + length;
    return p;
}

uint32_t Measured24(uint32_t raw) { return (raw & 0x800000) ? 0 : raw; }

// Response fields start at offset 2, one later than in the request, because the status occupies
// byte 1.
std::optional<BlockResponse> DecodeBlock(const PayloadView& p) {
    BlockResponse b;
    b.address = p.Le(2, 2);
    b.length = p.Le(4, 2);
    if (!BlockInRange(b.address, b.length)) return std::nullopt;
    for (uint32_t i = 0; i < b.length; ++i) b.data[i] = p.Byte(6 + i);
    return b;
}

// The minor number comes first: bytes 2 and 3 holding 4 and 1 mean version 1.4.
VersionResponse DecodeVersion(const PayloadView& p) { return {p.Byte(3), p.Byte(2)}; }

int DecodeMode(const PayloadView& p) { return p.Byte(2); }

FlashResponse DecodeFlash(const PayloadView& p) {
    FlashResponse f;
    f.address = p.Le(2, 4);
    f.length = p.Le(6, 2);
    for (size_t i = 0; i < f.marker.size(); ++i) f.marker[i] = p.Byte(8 + i);
    return f;
}

// Month lengths are not considered, so 31 February passes; an all-zero stamp fails on its month.
bool PlausibleStamp(const uint8_t* s) {
    return s[4] >= 1 && s[4] <= 12 && s[3] >= 1 && s[3] <= 31 && s[2] <= 23 && s[1] <= 59 && s[0] <= 59;
}

std::optional<RealTimeReading> DecodeRealTime(const PayloadView& p) {
    if (p.Status() != 0) return std::nullopt;
    // Compares raw bytes, so three zero fields, as an empty payload gives, count as identical and
    // are rejected.
    bool identical = true;
    for (size_t i = 0; i < 3; ++i)
        identical = identical && p.Byte(kCurrentField.offset + i) == p.Byte(kPowerOffset + i) &&
                    p.Byte(kVoltageField.offset + i) == p.Byte(kPowerOffset + i);
    if (identical) return std::nullopt;
    RealTimeReading r;
    for (size_t i = 0; i < kStampLength; ++i) r.sample[i] = p.Byte(kStampOffset + i);
    if (!PlausibleStamp(r.sample.data())) return std::nullopt;
    r.current = Convert(p, kCurrentField);
    r.voltage = Convert(p, kVoltageField);
    const uint32_t rawPower = p.Le(kPowerOffset, 3);
    // The largest valid raw value, 0x7FFFFF, gives 41943035 mW, which fits the signed type.
    r.power = static_cast<int32_t>(Measured24(rawPower)) * kPowerScale;
    if (Measured24(rawPower) != 0)
        for (size_t i = 0; i < 3; ++i) r.sample[kStampLength + i] = p.Byte(kPowerOffset + i);
    return r;
}

}  // namespace tessun
