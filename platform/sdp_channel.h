// Finds the RFCOMM channel of a device's Serial Port service by an SDP query that never blocks:
// libbluetooth's SDP session sends the request and gathers the reply; our own bounded reader
// (sdp_serial_port.h) reads the reply's attribute lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include "platform/sdp_serial_port.h"

namespace tessun {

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
