// A client that speaks only the meter's frame protocol over a real socket, stepping an
// in-process simulated meter between its reads. It knows nothing of the meter record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/meter_server.h"
#include "meterlink/ports.h"

namespace tessun::simtest {

class FrameClient {
public:
    explicit FrameClient(sim::MeterServer& server) : server_(server) {}
    ~FrameClient();

    // Connects to the server's endpoint; true once the meter has accepted the link. A receive
    // buffer size other than 0 (TCP) makes the kernel hold fewer unread answers.
    bool Connect(int receiveBuffer = 0);
    void Disconnect();
    void SendPayload(const std::vector<uint8_t>& payload);
    void SendRaw(const std::vector<uint8_t>& bytes);
    // Sends as much as the socket takes now, without waiting; returns how many bytes it took.
    size_t TrySendRaw(const uint8_t* bytes, size_t length);
    // Every byte that has arrived so far, without stepping the server.
    std::vector<uint8_t> ReadAvailable();
    // Steps the server this many times and returns the bytes of each read that brought data.
    std::vector<std::vector<uint8_t>> ReadChunks(int steps);
    // Sends the request and returns the payload of the answering frame, if one arrives whole
    // within a few steps.
    std::optional<std::vector<uint8_t>> Exchange(const std::vector<uint8_t>& payload);
    // True when the meter has closed the link (a read found its end).
    bool PeerClosed() const { return peerClosed_; }

private:
    sim::MeterServer& server_;
    int fd_ = -1;
    bool peerClosed_ = false;
};

// The whole frame around a payload, built here from the frame rules.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload);
// The payload of a chunk that is exactly one frame with a good checksum.
std::optional<std::vector<uint8_t>> WholeFramePayload(const std::vector<uint8_t>& chunk);

}  // namespace tessun::simtest
