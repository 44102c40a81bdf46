/*
 * Keeps a short list of meter addresses in step with the settings and asks for those links again
 * once. The constructor reads the list, ConnectKept spends its single try when the meter list is
 * ready, and KeepConnected and Forget change the list and save it through Write. Addresses are
 * compared as text, the form in which they are stored. Without a store the list lives in memory
 * only.
 */
#include "shell/reconnect_at_start.h"

#include <algorithm>
#include <sstream>

#include "meterlink/settings_keys.h"

namespace tessun {
namespace {

// The listed meter with this address text, or null; const as the set is.
template <typename Set>
auto ListedMeter(Set& meters, const std::string& addressText) -> decltype(&meters.meters[0]) {
    for (int i = 0; i < meters.meterCount; ++i)
        if (meters.meters[i].address != 0 && meters.meters[i].AddressText() == addressText) return &meters.meters[i];
    return nullptr;
}

}  // namespace

ReconnectAtStart::ReconnectAtStart(ProfileStore* store) : store_(store) {
    if (!store_) return;
    // Empty pieces are dropped, so "A,,B" gives A and B.
    std::istringstream list(store_->GetProfileString(kSectionSetting, kKeyConnectedMeters, ""));
    for (std::string address; std::getline(list, address, ',');)
        if (!address.empty() && kept_.size() < static_cast<size_t>(kMaxConnected)) kept_.push_back(address);
}

bool ReconnectAtStart::ConnectKept(MeterSet& meters) {
    if (started_ || meters.listReady != 1) return false;
    // Set before the setting is looked at, so a start with reconnecting off uses up the try too; a
    // call before the list is ready does not.
    started_ = true;
    if (!store_ || store_->GetProfileInt(kSectionSetting, kKeyReconnectAtStart, 1) == 0) return false;
    bool asked = false;
    for (const std::string& address : kept_) {
        CTessun* meter = ListedMeter(meters, address);
        if (!meter || meter->IsConnected() || meter->reconnect || LinksInUse(meters) >= kMaxConnected) continue;
        meter->RequestConnect();
        asked = true;
    }
    return asked;
}

void ReconnectAtStart::KeepConnected(const MeterSet& meters) {
    std::vector<uint64_t> connected;
    for (int i = 0; i < meters.meterCount; ++i)
        if (meters.meters[i].IsConnected() && meters.meters[i].address != 0) connected.push_back(meters.meters[i].address);
    if (connected == lastConnected_) return;
    lastConnected_ = std::move(connected);
    bool changed = false;
    for (int i = 0; i < meters.meterCount; ++i) {
        const CTessun& meter = meters.meters[i];
        if (!meter.IsConnected() || meter.address == 0) continue;
        const std::string address = meter.AddressText();
        if (std::find(kept_.begin(), kept_.end(), address) != kept_.end()) continue;
        // At most four are kept: the oldest that is not connected now makes room.
        if (kept_.size() >= static_cast<size_t>(kMaxConnected)) {
            // With A, B, C and D kept and B and D away, a newly connected E drops B and leaves A,
            // C, D, E. A kept meter that is no longer listed counts as away.
            const auto away = std::find_if(kept_.begin(), kept_.end(), [&meters](const std::string& kept) {
                const CTessun* listed = ListedMeter(meters, kept);
                return !listed || !listed->IsConnected();
            });
            if (away == kept_.end()) continue;
            kept_.erase(away);
        }
        kept_.push_back(address);
        changed = true;
    }
    if (changed) Write();
}

void ReconnectAtStart::Forget(const CTessun& meter) {
    const auto found = std::find(kept_.begin(), kept_.end(), meter.AddressText());
    if (found == kept_.end()) return;
    kept_.erase(found);
    // Else a meter linked again before the next KeepConnected would leave the connected addresses
    // unchanged, and it would not be kept again.
    lastConnected_.clear();
    Write();
}

void ReconnectAtStart::Write() {
    if (!store_) return;
    std::string list;
    for (const std::string& address : kept_) list += (list.empty() ? "" : ",") + address;
    store_->WriteProfileString(kSectionSetting, kKeyConnectedMeters, list);
}

}  // namespace tessun
