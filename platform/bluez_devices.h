// The paired devices that BlueZ knows, read from its object manager on the system bus.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "meterlink/discovery.h"

class QDBusPendingCallWatcher;

namespace tessun {

// "00:11:22:33:44:AA" as a 48-bit address, most significant byte first; nullopt when malformed.
std::optional<uint64_t> ParseBluetoothAddress(const QString& text);

// BlueZ answers from memory; a daemon that does not answer in this time counts as absent.
inline constexpr int kBluezAnswerTimeoutMs = 5000;

// One discovery asks BlueZ once, without waiting on it: Refresh sends the call and the answer
// comes through the event loop. RadioCount() and Devices() tell that one answer until the next;
// a failed or late answer, like none yet, is no radio and no device.
class BluezDeviceSource : public PairedDeviceSource {
public:
    explicit BluezDeviceSource(int answerTimeoutMs = kBluezAnswerTimeoutMs);
    ~BluezDeviceSource() override;

    void Refresh(std::function<void()> answered) override;
    // False when the system bus cannot be reached or nothing owns org.bluez or can be started
    // for it; a daemon that fails or does not answer in time is a stack without a radio.
    bool StackFound() override { return stackFound_; }
    // The org.bluez.Adapter1 objects that are powered.
    int RadioCount() override { return radios_; }
    // The org.bluez.Device1 objects that are paired or connected, in the order of their object
    // paths, one per address (a device known to two radios has an object under each).
    std::vector<PairedDevice> Devices() override { return devices_; }

private:
    int answerTimeoutMs_;
    std::unique_ptr<QDBusPendingCallWatcher> owed_;  // the call whose answer is awaited
    bool stackFound_ = true;
    int radios_ = 0;
    std::vector<PairedDevice> devices_;
};

}  // namespace tessun
