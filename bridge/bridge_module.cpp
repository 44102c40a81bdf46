// The module's side of bridge_module.h: the bridge and the password store behind its one entry.
#include "bridge/bridge_module.h"

#include "bridge/meter_bridge.h"
#include "bridge/password_source.h"

namespace tessun {
namespace {

// Puts a MeterBridge behind the RunningBridge interface and owns it, so both end together.
class ModuleBridge final : public RunningBridge {
public:
    // The settings are read once, here; a later change needs a new bridge. The events are
    // connected before Start can be called, so the owner misses none.
    ModuleBridge(MeterSet& meters, ProfileStore& store, std::ostream& log, BridgeEvents events)
        : bridge_(ReadBridgeConfig(store), meters, store, log) {
        QObject::connect(&bridge_, &MeterBridge::linkStateChanged, std::move(events.linkStateChanged));
        QObject::connect(&bridge_, &MeterBridge::ended, std::move(events.ended));
    }
    void Start() override { bridge_.Start(); }
    void End() override { bridge_.End(); }
    BridgeLinkState LinkState() const override { return bridge_.LinkState(); }

private:
    MeterBridge bridge_;
};

std::unique_ptr<RunningBridge> MakeBridge(MeterSet& meters, ProfileStore& store, std::ostream& log, BridgeEvents events) {
    return std::make_unique<ModuleBridge>(meters, store, log, std::move(events));
}

constexpr BridgeModule kModule{MakeBridge, StorePassword};

}  // namespace
}  // namespace tessun

// extern "C" keeps the name unmangled. It must equal kBridgeModuleEntry, by which the loader looks
// it up.
extern "C" Q_DECL_EXPORT const tessun::BridgeModule* tessun_bridge_module() {
    return &tessun::kModule;
}
