// DiscoverMeters: the meter list from the paired devices, keeping the records of known meters.
#include "meterlink/discovery.h"

#include <memory>

namespace tessun {
namespace {

// Every slot from the meter count on is emptied after an enumeration, so that no slot outside
// the list keeps an address, a connected flag or a share of a socket that moved on.
constexpr int kLastClearedSlot = kMeterSlots - 1;

void Post(NoticeSink* notices, int stringId, unsigned style) {
    if (notices) notices->PostNotice(stringId, style);
}

bool IsMeter(const PairedDevice& device) { return device.name == kMeterDeviceName && device.paired; }

// A record kept aside while the list is rebuilt, and whether its meter was found again.
struct PreviousMeter {
    std::unique_ptr<CTessun> record;
    bool foundAgain = false;
};

std::vector<PreviousMeter> CopyMetersInUse(const MeterSet& meters) {
    std::vector<PreviousMeter> previous;
    for (int i = 0; i < meters.meterCount; ++i) {
        auto copy = std::make_unique<CTessun>(meters.meters[i].ports);
        copy->CopyFrom(meters.meters[i]);
        previous.push_back({std::move(copy), false});
    }
    return previous;
}

// Takes the device into the next slot: its previous record when it had one, else a fresh one.
void TakeSlot(MeterSet& meters, std::vector<PreviousMeter>& previous, uint64_t address) {
    CTessun& slot = meters.meters[meters.meterCount];
    for (PreviousMeter& p : previous) {
        if (p.record->address != address) continue;
        slot.CopyFrom(*p.record);
        p.foundAgain = true;
        return;
    }
    slot.TakeMeter(address);
}

}  // namespace

void DiscoverMeters(MeterSet& meters, PairedDeviceSource& source, NoticeSink* notices) {
    meters.listReady = 0;
    std::vector<PreviousMeter> previous = CopyMetersInUse(meters);
    meters.meterCount = 0;
    int found = 0;

    const bool hasRadio = source.RadioCount() > 0;
    if (!hasRadio) {
        Post(notices, source.StackFound() ? kStringBluetoothOff : kStringNoBluetoothStack, kStyleExclamation);
    } else {
        for (const PairedDevice& device : source.Devices()) {
            if (!IsMeter(device)) continue;
            ++found;
            if (meters.meterCount == kMeterSlots) continue;
            TakeSlot(meters, previous, device.address);
            ++meters.meterCount;
        }
    }

    for (PreviousMeter& p : previous) {
        if (p.foundAgain)
            p.record->socket.reset();  // the connection moved on with its meter
        else
            p.record->Close();
    }
    if (hasRadio) {
        for (int i = meters.meterCount; i <= kLastClearedSlot; ++i) meters.meters[i].TakeMeter(0);
        if (found == 0) Post(notices, kStringNoMeterFound, kStyleExclamation);
    }

    meters.listReady = 1;
    Post(notices, 0, 0);
}

MeterDiscovery::MeterDiscovery(MeterSet& meters, PairedDeviceSource& source, NoticeSink* notices)
    : meters_(meters), source_(source), notices_(notices) {}

bool MeterDiscovery::Start() {
    if (running_) return false;
    running_ = true;
    meters_.listReady = 0;
    source_.Refresh([this] {
        running_ = false;
        DiscoverMeters(meters_, source_, notices_);
    });
    return true;
}

}  // namespace tessun
