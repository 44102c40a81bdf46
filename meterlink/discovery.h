// Discovery of the paired meters: rebuilds the meter records from the devices the system knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meters.h"
#include "ports.h"

namespace tessun {

inline constexpr int kNoticeNoRadio = 175;
inline constexpr int kNoticeNoMeter = 176;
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
    // How many Bluetooth radios are present.
    virtual int RadioCount() = 0;
    // The paired or connected devices, in a stable order.
    virtual std::vector<PairedDevice> Devices() = 0;
};

// Fills the meter records from the paired devices named "TESSUN": a meter found again keeps its
// record, mirror and connection and takes the slot of its new position. Posts 175 or 176 when
// there is no radio or no meter, and always ends with the list refresh (0, 0).
void DiscoverMeters(MeterSet& meters, PairedDeviceSource& source, NoticeSink* notices);

}  // namespace tessun
