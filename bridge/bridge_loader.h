// Loads the bridge's module (bridge_module.h) the first time it is needed, so that a program
// without a configured broker never maps the MQTT or secret store libraries.
#pragma once

#include <QByteArray>

#include <functional>
#include <string>

#include "bridge/bridge_module.h"

class QObject;

namespace tessun {

// The settings name a broker: the bridge runs (BridgeConfig::Enabled of ReadBridgeConfig).
bool BridgeConfigured(ProfileStore& store);

// The module, loaded on the first call; nullptr with the reason in *why where it cannot be.
const BridgeModule* LoadBridgeModule(std::string* why);

// StorePassword through the module; done(false) at once where the module cannot be loaded.
void StoreBridgePassword(QObject* receiver, const QByteArray& password, std::function<void(bool stored)> done);

}  // namespace tessun
