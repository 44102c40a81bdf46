// Non-blocking stream sockets to meters: RFCOMM for paired meters, TCP or Unix for simulated ones.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "meterlink/ports.h"

namespace tessun {

struct Endpoint {
    enum class Kind { Tcp, Unix, Rfcomm } kind = Kind::Rfcomm;
    std::string host;      // Tcp
    uint16_t port = 0;     // Tcp
    std::string path;      // Unix
    uint64_t address = 0;  // Rfcomm: the 48-bit Bluetooth address
};

// "tcp:HOST:PORT" or "unix:PATH"; nullopt when malformed.
std::optional<Endpoint> ParseEndpoint(const std::string& text);

// A non-blocking POSIX stream socket implementing tessun::StreamSocket; null when creation fails.
std::shared_ptr<StreamSocket> CreateStreamSocket(const Endpoint& endpoint);

// Sockets by meter address: addresses registered with an endpoint (simulated meters) get that
// endpoint, every other address is reached over RFCOMM.
class EndpointSocketFactory : public SocketFactory {
public:
    void Register(uint64_t address, const Endpoint& endpoint);
    std::shared_ptr<StreamSocket> Create(uint64_t address) override;
    // Registered with a TCP or Unix endpoint.
    bool IsSimulated(uint64_t address) const override;

private:
    std::map<uint64_t, Endpoint> endpoints_;
};

}  // namespace tessun
