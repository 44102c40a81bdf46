#include "bridge/bridge_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace tessun {

bool BridgeConfigured(ProfileStore& store) {
    // ReadBridgeConfig's host is the value without its blanks.
    return store.GetProfileString(kSectionMqtt, kKeyMqttHost, "").find_first_not_of(" \t") != std::string::npos;
}

const BridgeModule* LoadBridgeModule(std::string* why) {
    static const BridgeModule* loaded = nullptr;
    if (loaded) return loaded;
    // Beside the program (the build folder, the installed window program), else where the
    // install puts it for the program in bin/.
    const QDir programDir(QCoreApplication::applicationDirPath());
    QString path = programDir.filePath(QString::fromLatin1(kBridgeModuleFile));
    if (!QFileInfo::exists(path)) path = QDir::cleanPath(programDir.filePath(QStringLiteral(TESSUN_BRIDGE_MODULE_FROM_BIN)));
    QLibrary library(path);
    using Entry = const BridgeModule* (*)();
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
