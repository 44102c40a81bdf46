// The paired devices that BlueZ knows, read from its object manager on the system bus.
#pragma once

#include <QString>

#include <optional>

#include "discovery.h"

namespace tessun {

// "00:11:22:33:44:AA" as a 48-bit address, most significant byte first; nullopt when malformed.
std::optional<uint64_t> ParseBluetoothAddress(const QString& text);

class BluezDeviceSource : public PairedDeviceSource {
public:
    // The org.bluez.Adapter1 objects.
    int RadioCount() override;
    // The org.bluez.Device1 objects that are paired or connected, in the order of their object paths.
    std::vector<PairedDevice> Devices() override;
};

}  // namespace tessun
