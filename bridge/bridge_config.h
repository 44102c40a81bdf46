// The bridge's settings, section "MQTT" of the settings file. The bridge is off unless HOST is
// set; the password is never kept here (see password_source.h).
#pragma once

#include <cstdint>
#include <string>

#include "meterlink/ports.h"
#include "meterlink/settings_keys.h"

namespace tessun {

inline constexpr uint16_t kMqttPort = 1883;
inline constexpr uint16_t kMqttTlsPort = 8883;
inline constexpr const char* kDefaultTopicPrefix = "tessun";

// What the bridge's link to the broker is: no bridge, a first attempt under way, connected, or
// waiting to try again after the broker was unreachable or refused the connection.
enum class BridgeLinkState { Off, Connecting, Connected, Unreachable, Refused };

struct BridgeConfig {
    std::string host;  // name or address of the broker; empty: no bridge
    uint16_t port = kMqttPort;
    std::string user;  // empty: connect without user name and password
    bool tls = false;
    std::string caFile;  // PEM file of the CAs to trust; empty: the system's CAs
    std::string prefix = kDefaultTopicPrefix;
    bool discovery = true;  // Home Assistant discovery configs under "homeassistant/"
    std::string supportUrl;  // the discovery configs' origin names it; empty: none

    bool Enabled() const { return !host.empty(); }
};

// Reads the section afresh; a value that is absent or unusable takes its default.
BridgeConfig ReadBridgeConfig(ProfileStore& store);

// This installation's own part of the client id, key ID: random, made once and kept, so that
// two users of one computer, or two machines cloned from one, never share a session.
std::string InstallationId(ProfileStore& store);

// The key of a meter's newest published hour record (key HOUR_ADDRESS), so that a restart
// publishes only newer ones; 0: none published yet.
uint32_t PublishedHourKey(ProfileStore& store, const std::string& addressText);
void KeepPublishedHourKey(ProfileStore& store, const std::string& addressText, uint32_t key);

}  // namespace tessun
