/*
 * Reads the MQTT section of the settings store into a BridgeConfig and keeps there the values the
 * bridge has to remember between runs: the installation id and, for each meter, the key of its
 * newest published hour. The small predicates at the top decide whether a stored user name, prefix
 * or id is used or gives way to a default. Nothing is cached, so each call sees the store as it is
 * then.
 */
#include "bridge/bridge_config.h"

#include <QRandomGenerator>
#include <mosquitto.h>

#include <algorithm>
#include <cstdio>

namespace tessun {
namespace {

// Text that MQTT carries as it is: UTF-8 that the client library accepts (it refuses U+0000,
// control characters and noncharacters, and would drop a topic or user name that holds one).
bool MqttText(const std::string& text) {
    // An MQTT string carries a 16-bit length, hence the limit; testing it first also keeps the
    // cast to int in range.
    return text.size() <= 65535 &&
           mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text ends here, since substr would throw if it started at npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A topic prefix may hold levels but no wildcards and no empty level at either end.
bool UsablePrefix(const std::string& prefix) {
    // The empty test has to come first: front() and back() are undefined on an empty string.
    return !prefix.empty() && prefix.find_first_of("+#") == std::string::npos && prefix.front() != '/' &&
           prefix.back() != '/' && MqttText(prefix);
}

constexpr size_t kInstallationIdLength = 16;

bool UsableInstallationId(const std::string& id) {
    return id.size() == kInstallationIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string HourKeyName(const std::string& addressText) {
    return kKeyMqttHourPrefix + addressText;
}

}  // namespace

BridgeConfig ReadBridgeConfig(ProfileStore& store) {
    BridgeConfig config;
    config.host = Trimmed(store.GetProfileString(kSectionMqtt, kKeyMqttHost, ""));
    const std::string user = store.GetProfileString(kSectionMqtt, kKeyMqttUser, "");
    if (MqttText(user)) config.user = user;
    // TLS is read before the port because the default port depends on it.
    config.tls = store.GetProfileInt(kSectionMqtt, kKeyMqttTls, 0) == 1;
    config.caFile = Trimmed(store.GetProfileString(kSectionMqtt, kKeyMqttCaFile, ""));
    const uint16_t defaultPort = config.tls ? kMqttTlsPort : kMqttPort;
    const uint32_t port = store.GetProfileInt(kSectionMqtt, kKeyMqttPort, defaultPort);
    // The range is tested before narrowing, or 65537 would become port 1. With TLS on, 0 or 70000
    // gives 8883.
    config.port = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : defaultPort;
    const std::string prefix = Trimmed(store.GetProfileString(kSectionMqtt, kKeyMqttPrefix, kDefaultTopicPrefix));
    if (UsablePrefix(prefix)) config.prefix = prefix;
    config.discovery = store.GetProfileInt(kSectionMqtt, kKeyMqttDiscovery, 1) != 0;
    config.supportUrl = Trimmed(store.GetProfileString(kSectionMqtt, kKeyMqttSupportUrl, ""));
    return config;
}

std::string InstallationId(ProfileStore& store) {
    std::string id = store.GetProfileString(kSectionMqtt, kKeyMqttId, "");
    if (UsableInstallationId(id)) return id;
    char text[kInstallationIdLength + 1];
    // Padding to 16 digits matters: 0x1f becomes 000000000000001f. Written shorter, it would fail
    // UsableInstallationId at the next start and be replaced by a new id.
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
    id = text;
    store.WriteProfileString(kSectionMqtt, kKeyMqttId, id);
    return id;
}

uint32_t PublishedHourKey(ProfileStore& store, const std::string& addressText) {
    return store.GetProfileInt(kSectionMqtt, HourKeyName(addressText), 0);
}

void KeepPublishedHourKey(ProfileStore& store, const std::string& addressText, uint32_t key) {
    store.WriteProfileInt(kSectionMqtt, HourKeyName(addressText), key);
}

}  // namespace tessun
