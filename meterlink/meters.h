// The application's shared meter state: eight meter records, the file-display record,
// the selection and the list-ready flag. Owned by the application object for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "meterlink/tessun.h"

namespace tessun {

inline constexpr int kMeterSlots = 8;
inline constexpr int kMaxConnected = 4;

struct MeterSet {
    explicit MeterSet(const LinkPorts* ports) {
        for (auto& m : meters) m.ports = ports;
        fileRecord.ports = ports;
    }
    MeterSet(const MeterSet&) = delete;
    MeterSet& operator=(const MeterSet&) = delete;

    std::array<CTessun, kMeterSlots> meters;
    int32_t meterCount = 0;
    CTessun* selected = nullptr;  // the meter selected in the device list, or none
    int32_t selectedIndex = -1;
    uint32_t listReady = 0;       // 0 while discovery runs
    CTessun fileRecord;           // filled by the file-display page from a CSV file
    // The firmware update started from the settings page: the address of its meter (0 for
    // none) and the meters closed for it, connected again once it ends (update_session.h).
    uint64_t updatingAddress = 0;
    std::vector<uint64_t> closedForUpdate;
};

// Meters that hold or want a link: connected, connecting, or set to reconnect. These are what
// the four-link limit counts, so that links being made cannot push past it.
inline int LinksInUse(const MeterSet& set) {
    int links = 0;
    for (int i = 0; i < set.meterCount; ++i) {
        const CTessun& m = set.meters[i];
        if (m.IsConnected() || m.reconnect || m.socket) ++links;
    }
    return links;
}

}  // namespace tessun
