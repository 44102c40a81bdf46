// The bridge as the program runs it: built from the settings' MQTT section at start and built
// anew when the bridge settings are applied, and ended cleanly at the program's end. A bridge
// that is replaced ends first (offline, a clean disconnect), so that the broker never sees two
// sessions of one client id nor the old one's last will.
#pragma once

#include <QObject>

#include <memory>
#include <ostream>

#include "bridge/bridge_config.h"
#include "meterlink/meters.h"

namespace tessun {

class MeterBridge;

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
    std::unique_ptr<MeterBridge> bridge_;
    bool ending_ = false;     // the bridge was asked to end and has not yet
    bool rebuildDue_ = false;  // after that end, a new bridge is built
    bool endDue_ = false;      // after that end, the program ends
};

}  // namespace tessun
