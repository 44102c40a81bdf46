// Finds the RFCOMM channel of a device's Serial Port service by an SDP query that never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

namespace tessun {

// The channel used when the device offers no Serial Port record or the query fails.
inline constexpr uint8_t kFallbackRfcommChannel = 1;

// The RFCOMM channel named by the first record of an SDP attribute-lists response that has one;
// the fallback channel when none does.
uint8_t RfcommChannelFromAttributeLists(const uint8_t* data, size_t size);

class SerialPortChannelQuery {
public:
    explicit SerialPortChannelQuery(uint64_t address);
    ~SerialPortChannelQuery();
    SerialPortChannelQuery(const SerialPortChannelQuery&) = delete;
    SerialPortChannelQuery& operator=(const SerialPortChannelQuery&) = delete;

    // Advances the query by what is ready now (zero time-out); the channel once it is known.
    std::optional<uint8_t> Step();

private:
    enum class Phase { Connecting, Querying, Done };
    static void OnResponse(uint8_t type, uint16_t status, uint8_t* rsp, size_t size, void* self);
    void SendQuery();
    void Finish(uint8_t channel);
    void CloseSession();
    short Ready(short events) const;

    sdp_session_t* session_ = nullptr;
    Phase phase_ = Phase::Connecting;
    uint8_t channel_ = kFallbackRfcommChannel;
};

}  // namespace tessun
