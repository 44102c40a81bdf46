// The bridge's payloads of a meter record in any state the link can reach: the record is driven by
// the link script (link_script.h), then every payload the bridge builds from it is built (the state
// at the default, a zero and the largest tariff, every hour record of the hour ring, the discovery
// config of every sensor). Each must be compact UTF-8 JSON that parses to an object with exactly
// the bridge's keys, carrying the values it was built from.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "bridge/bridge_config.h"
#include "bridge/hour_records.h"
#include "tests/fuzz/link_script.h"
#include "bridge/local_iso_time.h"
#include "bridge/meter_reading.h"
#include "bridge/payloads.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"
#include "bridge/topics.h"

namespace {

using tessun::CTessun;

// Names the failed condition, so that a crashing input says what it broke.
void Fail(const char* condition) {
    std::fprintf(stderr, "payloads_fuzz: %s\n", condition);
    std::abort();
}
#define CHECK(condition) ((condition) ? void() : Fail(#condition))

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool ValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
        } else if (lead >= 0x80) {
            return false;
        }
        if (text.size() - i <= extra) return false;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Compact JSON text of one object: UTF-8, no raw control character, parses back.
QJsonObject ParsedObject(const QByteArray& payload) {
    CHECK(ValidUtf8(payload.toStdString()));
    for (const char c : payload) CHECK(static_cast<unsigned char>(c) >= 0x20);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    CHECK(error.error == QJsonParseError::NoError && document.isObject());
    return document.object();
}

void CheckKeys(const QJsonObject& o, QStringList keys) {
    QStringList present = o.keys();
    present.sort();
    keys.sort();
    CHECK(present == keys);
}

// Text that JSON strings hold without escapes.
bool WrittenAsItIs(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"' || c == '\\';
    });
}

void CheckNumber(const QJsonValue& v, double expected) { CHECK(v.isDouble() && v.toDouble() == expected); }

// "2025-06-10T12:00:15+09:00"
bool IsoLocalTime(const QString& t) {
    const QString pattern = QStringLiteral("dddd-dd-ddTdd:dd:dd+dd:dd");
    if (t.size() != pattern.size()) return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const bool ok = pattern[i] == u'd'   ? t[i].isDigit()
                        : pattern[i] == u'+' ? t[i] == u'+' || t[i] == u'-'
                                             : t[i] == pattern[i];
        if (!ok) return false;
    }
    return true;
}

void CheckState(const CTessun& meter, tessun::Tariff tariff) {
    const tessun::MeterReading r = tessun::ReadingOf(meter, tariff.price, tariff.co2);
    const QJsonObject o = ParsedObject(tessun::StatePayload(r));
    QStringList keys = {"power", "voltage", "current", "energy", "charge", "co2", "measuring", "time"};
    if (!r.lastReset.empty()) keys << "last_reset";
    CheckKeys(o, keys);
    // A meter that does not measure made no reading: its readings are unknown.
    const auto checkReading = [&](const char* key, double value) {
        if (r.measuring)
            CheckNumber(o[key], value);
        else
            CHECK(o[key].isNull());
    };
    checkReading("power", r.powerW);
    checkReading("voltage", r.voltageV);
    checkReading("current", r.currentA);
    CheckNumber(o["energy"], r.energyKWh);
    CheckNumber(o["charge"], r.chargeYen);
    CheckNumber(o["co2"], r.co2Kg);
    CHECK(o["measuring"].isBool() && o["measuring"].toBool() == r.measuring);
    if (r.time.empty()) {
        CHECK(o["time"].isNull());
    } else {
        CHECK(o["time"].isString() && o["time"].toString().toStdString() == r.time &&
              IsoLocalTime(o["time"].toString()));
    }
    CHECK(r.lastReset.empty() || (o["last_reset"].toString().toStdString() == r.lastReset &&
                                  IsoLocalTime(o["last_reset"].toString())));
}

void CheckHours(const CTessun& meter) {
    for (const tessun::HourRecord& hour : tessun::HourRecordsAfter(meter, 0, std::numeric_limits<size_t>::max())) {
        const std::string start = tessun::LocalIsoTime(hour.start);
        const QJsonObject o = ParsedObject(tessun::HourPayload(start, hour.wh));
        CheckKeys(o, {"start", "wh"});
        CHECK(o["start"].isString() && o["start"].toString().toStdString() == start &&
              IsoLocalTime(o["start"].toString()));
        CheckNumber(o["wh"], hour.wh);
    }
}

void CheckDiscovery(const CTessun& meter) {
    const std::string address = meter.AddressText();
    const tessun::DeviceInfo device{address, meter.Name(), meter.FirmwareVersionText()};
    CHECK(ValidUtf8(device.name));
    const tessun::DiscoveryTopics topics{tessun::MeterTopic(tessun::kDefaultTopicPrefix, address, "state"),
                                         tessun::MeterTopic(tessun::kDefaultTopicPrefix, address, "availability"),
                                         tessun::BridgeAvailabilityTopic(tessun::kDefaultTopicPrefix, "host")};
    for (const tessun::SensorRow& row : tessun::kSensorRows) {
        const std::string name = tessun::LoadString(row.nameId);
        CHECK(!name.empty());
        const tessun::OriginInfo origin{"Velmor Tessun", "1.0", ""};
        const QByteArray payload = tessun::DiscoveryPayload(row, name, device, topics, origin);
        const QJsonObject o = ParsedObject(payload);
        QStringList keys = {"name",         "has_entity_name",   "unique_id", "default_entity_id", "state_topic",
                            "value_template", "unit_of_measurement", "state_class", "availability",
                            "availability_mode", "device", "origin"};
        if (row.deviceClass) keys << "device_class";
        if (row.lastResetTemplate) keys << "last_reset_value_template";
        CheckKeys(o, keys);
        CHECK(o["name"].toString().toStdString() == name);
        const QString objectId = QString::fromStdString(tessun::SensorObjectId(address, row.key));
        CHECK(o["unique_id"].toString() == objectId && o["default_entity_id"].toString() == "sensor." + objectId);
        CHECK(o["state_topic"].toString().toStdString() == topics.state);
        const QJsonArray availability = o["availability"].toArray();
        CHECK(availability.size() == 2 &&
              availability[0].toObject()["topic"].toString().toStdString() == topics.meterAvailability &&
              availability[1].toObject()["topic"].toString().toStdString() == topics.bridgeAvailability);
        const QJsonObject d = o["device"].toObject();
        CheckKeys(d, device.firmware.empty()
                         ? QStringList{"identifiers", "name", "model", "manufacturer", "connections"}
                         : QStringList{"identifiers", "name", "model", "manufacturer", "sw_version", "connections"});
        const QJsonArray connection = d["connections"].toArray().at(0).toArray();
        CHECK(connection.size() == 2 && connection[0].toString() == "bluetooth" &&
              connection[1].toString().remove(u':').toStdString() == address);
        // Qt's JSON reader drops a byte order mark that starts a string, as QString::fromStdString does;
        // a name that JSON writes as it is must therefore be in the bytes as well.
        CHECK(d["name"].toString() == QString::fromStdString(device.name));
        CHECK(!WrittenAsItIs(device.name) || payload.contains("\"name\":\"" + device.name + "\""));
        CHECK(device.firmware.empty() || d["sw_version"].toString().toStdString() == device.firmware);
        CHECK(d["identifiers"].toArray() == QJsonArray{QString::fromStdString("tessun_" + address)});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A zone with daylight saving, so that hour records meet repeated and skipped hours.
    static const bool zoneSet = (setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), tzset(), true);
    (void)zoneSet;

    tessun::test::LinkFixture rig;
    tessun::fuzz::FuzzInput in(data, size);
    tessun::fuzz::RunLinkScript(rig, in);
    const CTessun& meter = rig.meter;
    constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();
    for (const tessun::Tariff tariff : {tessun::Tariff{}, tessun::Tariff{0, 0}, tessun::Tariff{kLargest, kLargest}})
        CheckState(meter, tariff);
    CheckHours(meter);
    CheckDiscovery(meter);
    return 0;
}
