// The bridge as a module of its own, tessun-bridge.so: MQTT (libmosquitto, OpenSSL) and the
// desktop's secret store (QtKeychain) are loaded only by a program whose settings name a broker
// or that stores the broker's password. This is all the program sees of the module.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <ostream>

#include "bridge/bridge_config.h"
#include "meterlink/meters.h"

class QObject;

namespace tessun {

// A bridge (meter_bridge.h) on the module's side.
class RunningBridge {
public:
    virtual ~RunningBridge() = default;
    // Fetches the password and starts connecting.
    virtual void Start() = 0;
    // Every meter and the program offline, a clean disconnect, then the ended event.
    virtual void End() = 0;
    virtual BridgeLinkState LinkState() const = 0;
};

// What a running bridge tells its owner.
struct BridgeEvents {
    std::function<void()> linkStateChanged;
    // After End(); the bridge is inside its own call then and is deleted only once it has returned.
    std::function<void()> ended;
};

struct BridgeModule {
    // The bridge of the settings' MQTT section; the caller has checked that they name a broker.
    std::unique_ptr<RunningBridge> (*makeBridge)(MeterSet& meters, ProfileStore& store, std::ostream& log,
                                                 BridgeEvents events);
    // StorePassword of password_source.h.
    void (*storePassword)(QObject* receiver, const QByteArray& password, std::function<void(bool stored)> done);
};

inline constexpr const char* kBridgeModuleFile = "tessun-bridge.so";
// The module's one exported function: extern "C" const BridgeModule* tessun_bridge_module().
inline constexpr const char* kBridgeModuleEntry = "tessun_bridge_module";

}  // namespace tessun
