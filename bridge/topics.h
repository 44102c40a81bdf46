// Topic names of the bridge: one set per meter under the prefix, the program's own
// availability, and the Home Assistant discovery topics.
#pragma once

#include <string>

namespace tessun {

inline constexpr const char* kDiscoveryPrefix = "homeassistant";
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// PREFIX/ADDRESS/leaf, leaf one of "state", "availability", "hour".
std::string MeterTopic(const std::string& prefix, const std::string& addressText, const char* leaf);
// PREFIX/bridge/ID/availability: the program's own availability, which its last will sets offline.
std::string BridgeAvailabilityTopic(const std::string& prefix, const std::string& bridgeId);
// homeassistant/sensor/tessun_ADDRESS_KEY/config
std::string DiscoveryTopic(const std::string& addressText, const std::string& sensorKey);
// The object id of one meter's sensor, also its unique id: tessun_ADDRESS_KEY.
std::string SensorObjectId(const std::string& addressText, const std::string& sensorKey);
// The host name as one topic level: letters, digits, '-' and '_' kept, anything else '_'.
std::string BridgeIdOf(const std::string& hostName);

}  // namespace tessun
