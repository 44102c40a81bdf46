// The settings file's sections and keys by name, for every part that reads or writes them.
#pragma once

namespace tessun {

// The program's own settings.
inline constexpr char kSectionSetting[] = "SETTING";
inline constexpr char kKeyStartNotice[] = "START";  // 1: the start notice is not shown again
inline constexpr char kKeyPrice[] = "PRICE";        // unit price, yen per kWh
inline constexpr char kKeyCo2[] = "CO2";            // CO2 factor, grams per kWh
inline constexpr char kKeyReconnectAtStart[] = "RECONNECT";  // 0: the meters of the last run stay off
inline constexpr char kKeyConnectedMeters[] = "CONNECTED";   // their address texts, comma-separated
// Milliseconds between a meter's answer and the next request while its memory is mirrored.
inline constexpr char kKeyRequestGap[] = "REQUEST_GAP";

// A meter's section is its address text; it holds the name the user gave it.
inline constexpr char kKeyDeviceName[] = "DEVICENAME";

// The bridge to an MQTT broker.
inline constexpr char kSectionMqtt[] = "MQTT";
inline constexpr char kKeyMqttHost[] = "HOST";
inline constexpr char kKeyMqttPort[] = "PORT";
inline constexpr char kKeyMqttUser[] = "USER";
inline constexpr char kKeyMqttTls[] = "TLS";
inline constexpr char kKeyMqttCaFile[] = "CAFILE";
inline constexpr char kKeyMqttPrefix[] = "PREFIX";
inline constexpr char kKeyMqttDiscovery[] = "DISCOVERY";
inline constexpr char kKeyMqttSupportUrl[] = "SUPPORT_URL";
inline constexpr char kKeyMqttId[] = "ID";
// Followed by a meter's address text: the key of its newest published hour record.
inline constexpr char kKeyMqttHourPrefix[] = "HOUR_";

}  // namespace tessun
