// The TESSUN_METERS parser and discovery: the input is two meter lists separated by a newline.
// Discovery runs on the first, some of the meters found get a connection, and discovery runs
// again on the second, as the Search button does; the list must then be exactly the second one.
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "meterlink/discovery.h"
#include "platform/env_meters.h"
#include "tests/meterlink/fakes.h"
#include "platform/stream_socket.h"

namespace {

// Stands in for std::cerr, where the source reports malformed entries.
class SilencedErrors {
public:
    SilencedErrors() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~SilencedErrors() { std::cerr.rdbuf(saved_); }

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string first = text.substr(0, newline);
    const std::string second = newline == std::string::npos ? first : text.substr(newline + 1);

    SilencedErrors silenced;
    std::ostringstream errors;
    const std::vector<tessun::SimulatedMeter> listed = tessun::ParseMeterList(second, errors);

    tessun::EndpointSocketFactory sockets;
    tessun::test::NoticeLog notices;
    tessun::LinkPorts ports{nullptr, &sockets, nullptr, &notices, nullptr, nullptr};
    tessun::MeterSet meters(&ports);
    tessun::EnvMeterSource before(first, sockets);
    tessun::DiscoverMeters(meters, before, &notices);
    for (int i = 0; i < meters.meterCount; i += 2) {
        meters.meters[i].socket = std::make_shared<tessun::test::ScriptedSocket>();
        meters.meters[i].connected = 1;
    }
    tessun::EnvMeterSource after(second, sockets);
    tessun::DiscoverMeters(meters, after, &notices);

    Check(meters.meterCount == static_cast<int>(std::min<size_t>(listed.size(), tessun::kMeterSlots)));
    for (int i = 0; i < tessun::kMeterSlots; ++i) {
        const tessun::CTessun& slot = meters.meters[i];
        if (i < meters.meterCount) {
            Check(slot.address == listed[i].address);
        } else {
            Check(slot.address == 0 && !slot.socket && !slot.connected);
        }
    }
    return 0;
}
