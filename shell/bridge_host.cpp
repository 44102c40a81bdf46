/*
 * Owns the one running bridge and takes it through building, ending and replacement. Ending is
 * asynchronous: Rebuild and End only record what is due and ask the bridge to end, and
 * OnBridgeEnded then either reports the program's end or builds the successor.
 */
#include "shell/bridge_host.h"

#include <QTimer>

#include "bridge/bridge_loader.h"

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
    // Further calls while the old bridge is ending merge into one build, which reads the settings
    // as they are then.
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
        // Deferred, so that ended() reaches the caller from the event loop and not from inside
        // End.
        QTimer::singleShot(0, this, &BridgeHost::ended);
        return;
    }
    if (ending_) return;
    // Set before the call, because an end reported from within it clears the flag again.
    ending_ = true;
    bridge_->End();
}

void BridgeHost::Build() {
    if (BridgeConfigured(store_)) {
        std::string why;
        if (const BridgeModule* module = LoadBridgeModule(&why)) {
            bridge_ = module->makeBridge(meters_, store_, log_,
                                         {[this] { emit linkStateChanged(); }, [this] { OnBridgeEnded(); }});
            bridge_->Start();
        } else {
            log_ << "tessun: MQTT: no bridge: " << why << std::endl;
        }
    }
    emit linkStateChanged();
}

void BridgeHost::OnBridgeEnded() {
    // The bridge is inside its own call: it goes once the event loop has left it.
    ended_ = std::move(bridge_);
    QTimer::singleShot(0, this, [this] { ended_.reset(); });
    ending_ = false;
    // The program's end outranks a rebuild.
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
