// The bridge's settings, section "MQTT" of the settings file. The bridge is off unless HOST is
// set; the password is never kept here (see password_source.h).
#pragma once

#include <cstdint>
#include <string>

#include "ports.h"

namespace tessun {

inline constexpr const char* kBridgeSection = "MQTT";
inline constexpr uint16_t kMqttPort = 1883;
inline constexpr uint16_t kMqttTlsPort = 8883;
inline constexpr const char* kDefaultTopicPrefix = "tessun";

struct BridgeConfig {
    std::string host;  // name or address of the broker; empty: no bridge
    uint16_t port = kMqttPort;
    std::string user;  // empty: connect without user name and password
    bool tls = false;
    std::string caFile;  // PEM file of the CAs to trust; empty: the system's CAs
    std::string prefix = kDefaultTopicPrefix;
    bool discovery = true;  // Home Assistant discovery configs under "homeassistant/"

    bool Enabled() const { return !host.empty(); }
};

// Reads the section afresh; a value that is absent or unusable takes its default.
BridgeConfig ReadBridgeConfig(ProfileStore& store);

}  // namespace tessun
