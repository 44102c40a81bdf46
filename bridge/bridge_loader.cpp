/*
 * Tells from the settings alone whether a broker is named, and fetches the module's function table
 * at run time. LoadBridgeModule keeps the table after its first success, and StoreBridgePassword
 * goes through it, so storing a password can be what loads the module.
 */
#include "bridge/bridge_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace tessun {

bool BridgeConfigured(ProfileStore& store) {
    // ReadBridgeConfig's host is the value without its blanks.
    return store.GetProfileString(kSectionMqtt, kKeyMqttHost, "").find_first_not_of(" \t") != std::string::npos;
}

const BridgeModule* LoadBridgeModule(std::string* why) {
    // Stays null after a failure, so a later call tries again.
    static const BridgeModule* loaded = nullptr;
    if (loaded) return loaded;
    // Beside the program: tessun-window and tessun-service, in the build folder and installed.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kBridgeModuleFile)));
    using Entry = const BridgeModule* (*)();
    // resolve() loads the library if need be, so a missing file and a missing symbol both end in
    // the null test below. QLibrary's destructor does not unload, so the table outlives the local
    // object.
    const auto entry = reinterpret_cast<Entry>(library.resolve(kBridgeModuleEntry));
    if (!entry) {
        *why = library.errorString().toStdString();
        return nullptr;
    }
    loaded = entry();
    return loaded;
}

void StoreBridgePassword(QObject* receiver, const QByteArray& password, std::function<void(bool)> done) {
    std::string why;
    if (const BridgeModule* module = LoadBridgeModule(&why)) {
        module->storePassword(receiver, password, std::move(done));
        return;
    }
    done(false);
}

}  // namespace tessun
