#include "shell/bridge_host.h"

#include <QTimer>

#include "bridge/meter_bridge.h"

namespace tessun {

BridgeHost::BridgeHost(MeterSet& meters, ProfileStore& store, std::ostream& log, QObject* parent)
    : QObject(parent), meters_(meters), store_(store), log_(log) {}

BridgeHost::~BridgeHost() = default;

BridgeLinkState BridgeHost::LinkState() const {
    return bridge_ && !ending_ ? bridge_->LinkState() : BridgeLinkState::Off;
}

void BridgeHost::Rebuild() {
    if (endDue_) return;
    if (!bridge_) {
        Build();
        return;
    }
    rebuildDue_ = true;
    if (ending_) return;
    ending_ = true;
    bridge_->End();
    emit linkStateChanged();
}

void BridgeHost::End() {
    endDue_ = true;
    rebuildDue_ = false;
    if (!bridge_) {
        QTimer::singleShot(0, this, &BridgeHost::ended);
        return;
    }
    if (ending_) return;
    ending_ = true;
    bridge_->End();
}

void BridgeHost::Build() {
    BridgeConfig config = ReadBridgeConfig(store_);
    if (config.Enabled()) {
        bridge_ = std::make_unique<MeterBridge>(std::move(config), meters_, store_, log_);
        connect(bridge_.get(), &MeterBridge::linkStateChanged, this, &BridgeHost::linkStateChanged);
        connect(bridge_.get(), &MeterBridge::ended, this, &BridgeHost::OnBridgeEnded);
        bridge_->Start();
    }
    emit linkStateChanged();
}

void BridgeHost::OnBridgeEnded() {
    // The bridge is inside its own signal: it goes once the event loop has left it.
    bridge_.release()->deleteLater();
    ending_ = false;
    if (endDue_) {
        emit ended();
        return;
    }
    if (rebuildDue_) {
        rebuildDue_ = false;
        Build();
    }
}

}  // namespace tessun
