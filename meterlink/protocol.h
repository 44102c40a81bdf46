// The meter's command set: opcodes, request encoders and response decoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace tessun {

enum class Op : uint8_t {
    SetClock = 1,
    StartMeasurement = 2,
    StopMeasurement = 3,
    EraseData = 5,
    ReadBlock = 7,
    GetRealTime = 8,
    WriteFirmwareBlock = 10,
    GetVersion = 11,
    WriteBlock = 12,
    EnterUpdateMode = 13,
    GetMode = 14,
    LeaveUpdateMode = 15,
    FinishFirmware = 16,
    EraseFirmware = 17,
    ReadFlash = 18,
    KeepAlive = 21,
};

inline constexpr uint32_t kMemorySize = 0x8000;
inline constexpr size_t kMaxBlock = 128;
inline constexpr size_t kMaxResponsePayload = 196;
inline constexpr uint32_t kFlashMarkerAddress = 0x1F000;
inline constexpr uint16_t kFirmwareLength = 22644;  // 0x5874 bytes of the image are sent

// A request or response payload in fixed storage; length 0 means "nothing to send".
struct Payload {
    std::array<uint8_t, kMaxResponsePayload> bytes{};
    size_t length = 0;
    bool Empty() const { return length == 0; }
    const uint8_t* data() const { return bytes.data(); }
};

// Reads a received payload; a field beyond its end reads as zero.
class PayloadView {
public:
    PayloadView(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
    uint8_t Byte(size_t index) const { return index < length_ ? bytes_[index] : 0; }
    // Unsigned little-endian field of 1..4 bytes.
    uint32_t Le(size_t offset, size_t width) const;
    size_t Length() const { return length_; }
    uint8_t Opcode() const { return Byte(0); }
    uint8_t Status() const { return Byte(1); }

private:
    const uint8_t* bytes_;
    size_t length_;
};

// Requests whose payload never varies: StartMeasurement, StopMeasurement, EraseData,
// GetRealTime, GetVersion, EnterUpdateMode, GetMode, LeaveUpdateMode, FinishFirmware,
// EraseFirmware, ReadFlash, KeepAlive. Empty for any other opcode.
Payload EncodeFixed(Op op);
// SetClock from local calendar fields.
Payload EncodeSetClock(const std::tm& local);
// ReadBlock; empty when length is 0 or above 128, or address + length is above 0x8000.
Payload EncodeReadBlock(uint32_t address, uint32_t length);
// WriteFirmwareBlock (opcode 10) in update mode, WriteBlock (12) otherwise; same limits.
Payload EncodeBlockWrite(bool updateMode, uint32_t address, uint32_t length, const uint8_t* data);

// A 24-bit measured field: the raw value, or 0 when bit 23 is set.
uint32_t Measured24(uint32_t raw);

struct BlockResponse {
    uint32_t address = 0;
    uint32_t length = 0;
    std::array<uint8_t, kMaxBlock> data{};
};
// Response 7; nullopt when the length is 0 or above 128, or the block ends past 0x8000.
std::optional<BlockResponse> DecodeBlock(const PayloadView& p);

struct VersionResponse {
    int major = 0;
    int minor = 0;
};
VersionResponse DecodeVersion(const PayloadView& p);

// Response 14: 0 normal, 1 firmware-update mode.
int DecodeMode(const PayloadView& p);

struct FlashResponse {
    uint32_t address = 0;
    uint32_t length = 0;
    std::array<uint8_t, 4> marker{};  // the first data bytes, zero beyond the payload
};
FlashResponse DecodeFlash(const PayloadView& p);

struct RealTimeReading {
    double current = 0.0;  // mA
    double voltage = 0.0;  // V
    int32_t power = 0;     // mW
    // second, minute, hour, day, month, year - 2000, then the raw power bytes (zero when invalid)
    std::array<uint8_t, 9> sample{};
};
// Response 8, with its acceptance rules: status 0, the three fields not identical,
// a plausible time stamp. nullopt when rejected.
std::optional<RealTimeReading> DecodeRealTime(const PayloadView& p);

// Time stamp plausibility (month 1..12, day 1..31, hour <= 23, minute and second <= 59);
// the bytes are second, minute, hour, day, month.
bool PlausibleStamp(const uint8_t* stamp);

}  // namespace tessun
