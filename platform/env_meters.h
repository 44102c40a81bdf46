// Simulated meters named by TESSUN_METERS: "ADDRESSTEXT=ENDPOINT;..." with ENDPOINT
// "tcp:HOST:PORT" or "unix:PATH". They stand for paired meters named "TESSUN".
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "meterlink/discovery.h"
#include "platform/stream_socket.h"

namespace tessun {

struct SimulatedMeter {
    uint64_t address = 0;
    Endpoint endpoint;
};

// A meter's address text, twelve hexadecimal digits as CTessun::AddressText writes it.
std::optional<uint64_t> ParseAddressText(const std::string& text);

// The well-formed entries in their order; each malformed entry is reported on errors and skipped.
std::vector<SimulatedMeter> ParseMeterList(const std::string& text, std::ostream& errors);

// Lists exactly the meters of the variable and registers their endpoints with the socket factory.
class EnvMeterSource : public PairedDeviceSource {
public:
    EnvMeterSource(const std::string& text, EndpointSocketFactory& sockets);
    int RadioCount() override { return 1; }
    std::vector<PairedDevice> Devices() override { return devices_; }

private:
    std::vector<PairedDevice> devices_;
};

// TESSUN_METERS when it is set and not empty, else BlueZ.
std::unique_ptr<PairedDeviceSource> CreatePairedDeviceSource(EndpointSocketFactory& sockets);

}  // namespace tessun
