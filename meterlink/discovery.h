// Discovery of the paired meters: rebuilds the meter records from the devices the system knows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "meterlink/meters.h"
#include "meterlink/ports.h"
#include "resources/string_ids.h"

namespace tessun {

inline constexpr unsigned kStyleExclamation = 0x30;
inline constexpr const char* kMeterDeviceName = "TESSUN";

// A Bluetooth device that the system already knows (no inquiry is made).
struct PairedDevice {
    uint64_t address = 0;  // 48 bits
    std::string name;      // UTF-8
    bool paired = false;
    bool connected = false;
};

// The system's list of radios and known devices.
class PairedDeviceSource {
public:
    virtual ~PairedDeviceSource() = default;
    // Asks the system again without waiting for it; answered runs from the event loop once
    // RadioCount and Devices tell the new answer (a source that knows it at once runs it here).
    // A Refresh while an answer is owed replaces the earlier request.
    virtual void Refresh(std::function<void()> answered) { answered(); }
    // Whether the system has a Bluetooth stack that can be asked; without one there is no radio.
    virtual bool StackFound() { return true; }
    // How many Bluetooth radios are present.
    virtual int RadioCount() = 0;
    // The paired or connected devices, in a stable order.
    virtual std::vector<PairedDevice> Devices() = 0;
};

// Fills the meter records from the paired devices named "TESSUN": a meter found again keeps its
// record, mirror and connection and takes the slot of its new position. Posts kStringBluetoothOff
// or kStringNoMeterFound when there is no radio or no meter (kStringNoBluetoothStack in place of
// kStringBluetoothOff when nothing on the system answers for Bluetooth), and always ends with the
// list refresh (0, 0).
void DiscoverMeters(MeterSet& meters, PairedDeviceSource& source, NoticeSink* notices);

// Discovery that never waits for the system: Start asks the source and returns, and the records
// are rebuilt by DiscoverMeters when the answer comes. The list-ready flag stays 0 meanwhile,
// so the timers leave the records alone until the rebuilt list is in place.
class MeterDiscovery {
public:
    MeterDiscovery(MeterSet& meters, PairedDeviceSource& source, NoticeSink* notices);
    MeterDiscovery(const MeterDiscovery&) = delete;
    MeterDiscovery& operator=(const MeterDiscovery&) = delete;

    // Starts a discovery; false, asking nothing, while the previous one still waits for its answer.
    bool Start();
    bool Running() const { return running_; }

private:
    MeterSet& meters_;
    PairedDeviceSource& source_;
    NoticeSink* notices_;
    bool running_ = false;
};

}  // namespace tessun
