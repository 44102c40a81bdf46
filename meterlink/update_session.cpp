#include "meterlink/update_session.h"

#include <algorithm>

namespace tessun {
namespace {

// The listed record of the meter with this address, or null.
template <typename Set>
auto Listed(Set& set, uint64_t address) -> decltype(&set.meters[0]) {
    for (int i = 0; i < set.meterCount; ++i)
        if (set.meters[i].address == address) return &set.meters[i];
    return nullptr;
}

bool HoldsOrWantsLink(const CTessun& meter) { return meter.IsConnected() || meter.reconnect || meter.socket; }

}  // namespace

void CloseOthersForUpdate(MeterSet& set, const CTessun& updating) {
    const uint64_t address = updating.address;
    // A meter closed for an earlier update that has not come back yet stays remembered.
    std::erase(set.closedForUpdate, address);
    for (int i = 0; i < set.meterCount; ++i) {
        CTessun& other = set.meters[i];
        if (other.address == address) continue;
        if (HoldsOrWantsLink(other) &&
            std::find(set.closedForUpdate.begin(), set.closedForUpdate.end(), other.address) ==
                set.closedForUpdate.end())
            set.closedForUpdate.push_back(other.address);
        other.Disconnect();  // closed for the update, not rebuilt behind it
    }
    set.updatingAddress = address;
}

bool UpdateEnded(const MeterSet& set) {
    if (set.updatingAddress == 0) return false;
    const CTessun* meter = Listed(set, set.updatingAddress);
    if (!meter || !HoldsOrWantsLink(*meter)) return true;
    return meter->updateFlags == 0 && meter->mode >= 0;
}

bool ReconnectAfterUpdate(MeterSet& set) {
    if (!UpdateEnded(set)) return false;
    for (const uint64_t address : set.closedForUpdate) {
        CTessun* meter = Listed(set, address);
        if (!meter || HoldsOrWantsLink(*meter) || LinksInUse(set) >= kMaxConnected) continue;
        meter->ReconnectAutomatically();
    }
    set.updatingAddress = 0;
    set.closedForUpdate.clear();
    return true;
}

}  // namespace tessun
