// The bridge as the program runs it: built from the settings' MQTT section at start and built
// anew when the bridge settings are applied, and ended cleanly at the program's end. A bridge
// that is replaced ends first (offline, a clean disconnect), so that the broker never sees two
// sessions of one client id nor the old one's last will. The bridge's module is loaded only
// once the settings name a broker.
#pragma once

#include <QObject>

#include <memory>
#include <ostream>

#include "bridge/bridge_module.h"
#include "meterlink/meters.h"

namespace tessun {

class BridgeHost : public QObject {
    Q_OBJECT
public:
    BridgeHost(MeterSet& meters, ProfileStore& store, std::ostream& log, QObject* parent = nullptr);
    ~BridgeHost() override;

    // Builds the bridge from the settings (none when they name no host), ending a running one first.
    void Rebuild();
    // The program's end: the bridge says offline and disconnects, then ended() (within a second).
    void End();
    BridgeLinkState LinkState() const;

signals:
    void ended();
    void linkStateChanged();

private:
    void Build();
    void OnBridgeEnded();

    MeterSet& meters_;
    ProfileStore& store_;
    std::ostream& log_;
    std::unique_ptr<RunningBridge> bridge_;
    std::unique_ptr<RunningBridge> ended_;  // the bridge that has ended, deleted once its call returned
    bool ending_ = false;     // the bridge was asked to end and has not yet
    bool rebuildDue_ = false;  // after that end, a new bridge is built
    bool endDue_ = false;      // after that end, the program ends
};

}  // namespace tessun
