// The paired devices that BlueZ knows, read from its object manager on the system bus.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "discovery.h"

namespace tessun {

// "00:11:22:33:44:AA" as a 48-bit address, most significant byte first; nullopt when malformed.
std::optional<uint64_t> ParseBluetoothAddress(const QString& text);

// One discovery asks BlueZ once: RadioCount() reads the objects and the Devices() call that
// follows lists the devices of that same answer.
class BluezDeviceSource : public PairedDeviceSource {
public:
    // The org.bluez.Adapter1 objects that are powered.
    int RadioCount() override;
    // The org.bluez.Device1 objects that are paired or connected, in the order of their object
    // paths, one per address (a device known to two radios has an object under each).
    std::vector<PairedDevice> Devices() override;

private:
    // The devices of the last RadioCount() answer, until Devices() takes them.
    std::optional<std::vector<PairedDevice>> pending_;
};

}  // namespace tessun
