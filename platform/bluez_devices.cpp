// BlueZ over Qt DBus: one asynchronous GetManagedObjects call of org.bluez's object manager; no inquiry.
#include "platform/bluez_devices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QVariantMap>

#include <algorithm>
#include <map>

using BluezInterfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezInterfaces>;
Q_DECLARE_METATYPE(BluezInterfaces)
Q_DECLARE_METATYPE(BluezObjects)

namespace tessun {
namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
// The objects of a finished call; none when it failed or timed out.
BluezObjects AnsweredObjects(const QDBusPendingCall& call) {
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qdbus_cast<BluezObjects>(reply.arguments().constFirst());
}

// The bus's answer for a name that has no owner and no service file to start one.
bool IsNoService(const QDBusError& error) { return error.type() == QDBusError::ServiceUnknown; }

PairedDevice ToDevice(const QVariantMap& properties, uint64_t address) {
    PairedDevice device;
    device.address = address;
    device.name = properties.value(QStringLiteral("Name")).toString().toStdString();
    device.paired = properties.value(QStringLiteral("Paired")).toBool();
    device.connected = properties.value(QStringLiteral("Connected")).toBool();
    return device;
}

bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// A radio that is switched off (or blocked by rfkill, which BlueZ reports as not powered) cannot
// reach a meter, so it does not count.
int CountRadios(const BluezObjects& objects) {
    return static_cast<int>(std::count_if(objects.begin(), objects.end(), [](const BluezInterfaces& interfaces) {
        const auto adapter = interfaces.find(QLatin1String(kAdapterInterface));
        return adapter != interfaces.end() && adapter->value(QStringLiteral("Powered")).toBool();
    }));
}

// Sorted by object path; an address known to several radios is listed once, at its first path,
// as its paired copy where there is one.
std::vector<PairedDevice> ListedDevices(const BluezObjects& objects) {
    std::vector<std::pair<QString, PairedDevice>> byPath;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const auto interface = it->find(QLatin1String(kDeviceInterface));
        if (interface == it->end()) continue;
        const auto address = ParseBluetoothAddress(interface->value(QStringLiteral("Address")).toString());
        if (!address) continue;
        PairedDevice device = ToDevice(*interface, *address);
        if (device.paired || device.connected) byPath.emplace_back(it.key().path(), std::move(device));
    }
    std::sort(byPath.begin(), byPath.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PairedDevice> devices;
    std::map<uint64_t, size_t> listedAt;
    for (auto& entry : byPath) {
        PairedDevice& device = entry.second;
        const auto [at, isNew] = listedAt.emplace(device.address, devices.size());
        if (isNew)
            devices.push_back(std::move(device));
        else if (device.paired && !devices[at->second].paired)
            devices[at->second] = std::move(device);
    }
    return devices;
}

}  // namespace

std::optional<uint64_t> ParseBluetoothAddress(const QString& text) {
    const QStringList bytes = text.split(QLatin1Char(':'));
    if (bytes.size() != 6) return std::nullopt;
    uint64_t address = 0;
    for (const QString& byte : bytes) {
        if (byte.size() != 2 || !std::all_of(byte.begin(), byte.end(), IsHexDigit)) return std::nullopt;
        address = (address << 8) | byte.toUInt(nullptr, 16);
    }
    return address;
}

BluezDeviceSource::BluezDeviceSource(int answerTimeoutMs) : answerTimeoutMs_(answerTimeoutMs) {
    qDBusRegisterMetaType<BluezInterfaces>();
    qDBusRegisterMetaType<BluezObjects>();
}

BluezDeviceSource::~BluezDeviceSource() = default;

void BluezDeviceSource::Refresh(std::function<void()> answered) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {  // no bus, no daemon: that answer is known at once
        owed_.reset();
        stackFound_ = false;
        radios_ = 0;
        devices_.clear();
        answered();
        return;
    }
    owed_ = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, answerTimeoutMs_));
    QObject::connect(owed_.get(), &QDBusPendingCallWatcher::finished, owed_.get(),
                     [this, answered = std::move(answered)](QDBusPendingCallWatcher* watcher) {
                         const BluezObjects objects = AnsweredObjects(*watcher);
                         stackFound_ = !IsNoService(watcher->error());
                         radios_ = CountRadios(objects);
                         devices_ = ListedDevices(objects);
                         owed_.release()->deleteLater();
                         answered();
                     });
}

}  // namespace tessun
