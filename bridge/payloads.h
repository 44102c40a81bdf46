// The JSON messages of the bridge, built with Qt's JSON classes: a meter's state, one hour
// record, and one Home Assistant discovery config per sensor from the table of sensors.
#pragma once

#include <QByteArray>

#include <string>

#include "bridge/meter_reading.h"
#include "resources/string_ids.h"

namespace tessun {

// One sensor of a meter as Home Assistant sees it. nameId is the string-table id of its name.
struct SensorRow {
    const char* key;  // the state's JSON key and the last part of the object id
    int nameId;
    const char* deviceClass;  // null: none (Home Assistant has no class for a mass of CO2)
    const char* stateClass;
    const char* unit;
    const char* valueTemplate;
    // Names the start of the total's cycle: a reset (an erase) is then a new cycle, not a drop.
    const char* lastResetTemplate = nullptr;
};

inline constexpr SensorRow kSensorRows[] = {
    {"power", kStringPower, "power", "measurement", "W", "{{ value_json.power }}"},
    {"voltage", kStringVoltage, "voltage", "measurement", "V", "{{ value_json.voltage }}"},
    {"current", kStringCurrent, "current", "measurement", "A", "{{ value_json.current }}"},
    {"energy", kStringEnergy, "energy", "total_increasing", "kWh", "{{ value_json.energy }}"},
    // Home Assistant accepts a monetary sensor only with state class "total".
    {"charge", kStringCharge, "monetary", "total", "JPY", "{{ value_json.charge }}", "{{ value_json.last_reset | default('') }}"},
    {"co2", kStringCo2, nullptr, "total_increasing", "kg", "{{ value_json.co2 }}"},
};

// What the device block of a meter's configs says; a change republishes them.
struct DeviceInfo {
    std::string addressText;
    std::string name;
    std::string firmware;
    bool operator==(const DeviceInfo&) const = default;
};

// The program that publishes the configs, as the origin block names it.
struct OriginInfo {
    std::string name;
    std::string softwareVersion;
    std::string supportUrl;  // empty: left out
};

struct DiscoveryTopics {
    std::string state;
    std::string meterAvailability;
    std::string bridgeAvailability;
};

QByteArray StatePayload(const MeterReading& reading);
// startIso: the hour's start as ISO 8601 local time; wh: the hour's energy.
QByteArray HourPayload(const std::string& startIso, double wh);
// "025453000001" as the Bluetooth address "02:54:53:00:00:01".
std::string BluetoothAddressOf(const std::string& addressText);
// sensorName: the row's name text (UTF-8).
QByteArray DiscoveryPayload(const SensorRow& row, const std::string& sensorName, const DeviceInfo& device,
                            const DiscoveryTopics& topics, const OriginInfo& origin = {});

}  // namespace tessun
