// The TESSUN_METERS device source and the choice between it and BlueZ.
#include "platform/env_meters.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <set>

#include "platform/bluez_devices.h"

namespace tessun {
namespace {

// Empty pieces are kept for the caller to drop: "a;;b" gives "a", "" and "b", and an empty text
// gives one empty piece.
std::vector<std::string> SplitEntries(const std::string& text) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further separator find gives npos, which min turns into the text's length;
        // start then becomes size + 1 and ends the loop.
        const size_t end = std::min(text.find(';', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Splits at the first equals sign, so a socket path may contain more of them. Address zero is
// refused.
std::optional<SimulatedMeter> ParseEntry(const std::string& entry) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const auto address = ParseAddressText(entry.substr(0, equals));
    const auto endpoint = ParseEndpoint(entry.substr(equals + 1));
    if (!address || *address == 0 || !endpoint) return std::nullopt;
    return SimulatedMeter{*address, *endpoint};
}

}  // namespace

std::optional<uint64_t> ParseAddressText(const std::string& text) {
    constexpr size_t kAddressDigits = 12;
    // Checking each character first keeps stoull from throwing or accepting a space, sign or "0x".
    // Twelve digits make 48 bits, so the value fits.
    if (text.size() != kAddressDigits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return std::stoull(text, nullptr, 16);
}

std::vector<SimulatedMeter> ParseMeterList(const std::string& text, std::ostream& errors) {
    std::vector<SimulatedMeter> meters;
    // Only well-formed entries reach this set, so the first valid entry for an address wins.
    std::set<uint64_t> seen;
    for (const std::string& entry : SplitEntries(text)) {
        if (entry.empty()) continue;  // a trailing or doubled separator
        const auto meter = ParseEntry(entry);
        if (!meter) {
            errors << "TESSUN_METERS: malformed entry skipped: " << entry << '\n';
        } else if (!seen.insert(meter->address).second) {
            errors << "TESSUN_METERS: address listed twice, entry skipped: " << entry << '\n';
        } else {
            meters.push_back(*meter);
        }
    }
    return meters;
}

// Each endpoint is registered before its device is listed, so an address from Devices() already
// has one. The factory is used only during construction.
EnvMeterSource::EnvMeterSource(const std::string& text, EndpointSocketFactory& sockets) {
    for (const SimulatedMeter& meter : ParseMeterList(text, std::cerr)) {
        sockets.Register(meter.address, meter.endpoint);
        PairedDevice device;
        device.address = meter.address;
        device.name = kMeterDeviceName;
        device.paired = true;
        devices_.push_back(device);
    }
}

// A variable with only malformed entries still selects EnvMeterSource, which then lists no device;
// BlueZ is not tried.
std::unique_ptr<PairedDeviceSource> CreatePairedDeviceSource(EndpointSocketFactory& sockets) {
    const char* text = std::getenv("TESSUN_METERS");
    if (text && *text) return std::make_unique<EnvMeterSource>(text, sockets);
    return std::make_unique<BluezDeviceSource>();
}

}  // namespace tessun
