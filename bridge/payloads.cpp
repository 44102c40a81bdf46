#include "bridge/payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "bridge/topics.h"

namespace tessun {
namespace {

// The text to the last character: QString::fromStdString would drop a byte order mark that
// starts it, and a meter's name may start with one.
QString Text(const std::string& utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray StatePayload(const MeterReading& r) {
    // A meter that does not measure made no reading: unknown, not 0 W.
    const auto measured = [&r](double value) { return r.measuring ? QJsonValue(value) : QJsonValue(QJsonValue::Null); };
    QJsonObject o;
    o[QStringLiteral("power")] = measured(r.powerW);
    o[QStringLiteral("voltage")] = measured(r.voltageV);
    o[QStringLiteral("current")] = measured(r.currentA);
    o[QStringLiteral("energy")] = r.energyKWh;
    o[QStringLiteral("charge")] = r.chargeYen;
    o[QStringLiteral("co2")] = r.co2Kg;
    o[QStringLiteral("measuring")] = r.measuring;
    o[QStringLiteral("time")] = r.time.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Text(r.time));
    // Left out rather than null while unknown: the charge's last_reset template then renders empty.
    if (!r.lastReset.empty()) o[QStringLiteral("last_reset")] = Text(r.lastReset);
    return Compact(o);
}

QByteArray HourPayload(const std::string& startIso, double wh) {
    QJsonObject o;
    o[QStringLiteral("start")] = Text(startIso);
    o[QStringLiteral("wh")] = wh;
    return Compact(o);
}

std::string BluetoothAddressOf(const std::string& addressText) {
    std::string address;
    for (size_t k = 0; k < addressText.size(); k += 2) {
        if (k > 0) address += ':';
        address += addressText.substr(k, 2);
    }
    return address;
}

QByteArray DiscoveryPayload(const SensorRow& row, const std::string& sensorName, const DeviceInfo& device,
                            const DiscoveryTopics& topics, const OriginInfo& origin) {
    const QString objectId = Text(SensorObjectId(device.addressText, row.key));
    QJsonObject o;
    o[QStringLiteral("name")] = Text(sensorName);
    o[QStringLiteral("has_entity_name")] = true;
    o[QStringLiteral("unique_id")] = objectId;
    // The entity id Home Assistant gives the sensor when it first sees it, domain included.
    o[QStringLiteral("default_entity_id")] = QStringLiteral("sensor.") + objectId;
    o[QStringLiteral("state_topic")] = Text(topics.state);
    o[QStringLiteral("value_template")] = QString::fromLatin1(row.valueTemplate);
    o[QStringLiteral("unit_of_measurement")] = QString::fromLatin1(row.unit);
    if (row.deviceClass) o[QStringLiteral("device_class")] = QString::fromLatin1(row.deviceClass);
    o[QStringLiteral("state_class")] = QString::fromLatin1(row.stateClass);
    if (row.lastResetTemplate) o[QStringLiteral("last_reset_value_template")] = QString::fromLatin1(row.lastResetTemplate);
    // Available while the meter is connected and the program runs (its last will says offline).
    o[QStringLiteral("availability")] = QJsonArray{
        QJsonObject{{QStringLiteral("topic"), Text(topics.meterAvailability)}},
        QJsonObject{{QStringLiteral("topic"), Text(topics.bridgeAvailability)}},
    };
    o[QStringLiteral("availability_mode")] = QStringLiteral("all");
    QJsonObject d;
    d[QStringLiteral("identifiers")] = QJsonArray{QStringLiteral("tessun_") + Text(device.addressText)};
    d[QStringLiteral("name")] = Text(device.name);
    d[QStringLiteral("model")] = QStringLiteral("TESSUN");
    d[QStringLiteral("manufacturer")] = QStringLiteral("Velmor");
    if (!device.firmware.empty()) d[QStringLiteral("sw_version")] = Text(device.firmware);
    d[QStringLiteral("connections")] =
        QJsonArray{QJsonArray{QStringLiteral("bluetooth"), Text(BluetoothAddressOf(device.addressText))}};
    o[QStringLiteral("device")] = d;
    QJsonObject from;
    from[QStringLiteral("name")] = Text(origin.name);
    from[QStringLiteral("sw_version")] = Text(origin.softwareVersion);
    if (!origin.supportUrl.empty()) from[QStringLiteral("support_url")] = Text(origin.supportUrl);
    o[QStringLiteral("origin")] = from;
    return Compact(o);
}

}  // namespace tessun
