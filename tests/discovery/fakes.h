// Fakes for discovery: a device list and sockets that count their closing.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "meterlink/discovery.h"
#include "tests/support/notice_log.h"

namespace tessun::test {

class FakeDevices : public PairedDeviceSource {
public:
    bool StackFound() override { return stackFound; }
    int RadioCount() override { return radios; }
    // The hook runs before the list is copied, so it sees the meter set in the middle of
    // discovery.
    std::vector<PairedDevice> Devices() override {
        if (onEnumerate) onEnumerate();
        return devices;
    }
    // Adds a device that passes both tests of discovery, the exact name and being paired.
    void AddMeter(uint64_t address) { devices.push_back({address, kMeterDeviceName, true, false}); }

    bool stackFound = true;
    int radios = 1;
    std::vector<PairedDevice> devices;
    std::function<void()> onEnumerate;
};

class CountingSocket : public StreamSocket {
public:
    void StartConnect() override {}
    bool Readable() override { return false; }
    bool Writable() override { return !closed; }
    // Claims the whole length, so a sender meets no partial write.
    long Send(const uint8_t*, size_t length) override { return static_cast<long>(length); }
    long Receive(uint8_t*, size_t) override { return -1; }
    // Shutdowns are counted while closing only sets a flag, so a repeated Shutdown shows up and a
    // repeated Close does not.
    void Shutdown() override { ++shutdowns; }
    void Close() override { closed = true; }

    int shutdowns = 0;
    bool closed = false;
};

}  // namespace tessun::test
