/*
 * Joins the parts of topics and ids as they come; only BridgeIdOf replaces characters.
 */
#include "bridge/topics.h"

namespace tessun {

std::string MeterTopic(const std::string& prefix, const std::string& addressText, const char* leaf) {
    return prefix + '/' + addressText + '/' + leaf;
}

std::string BridgeAvailabilityTopic(const std::string& prefix, const std::string& bridgeId) {
    return prefix + "/bridge/" + bridgeId + "/availability";
}

std::string SensorObjectId(const std::string& addressText, const std::string& sensorKey) {
    return "tessun_" + addressText + '_' + sensorKey;
}

std::string DiscoveryTopic(const std::string& addressText, const std::string& sensorKey) {
    // The topic embeds the same id that DiscoveryPayload sends as unique_id, so both change
    // together.
    return std::string(kDiscoveryPrefix) + "/sensor/" + SensorObjectId(addressText, sensorKey) + "/config";
}

std::string BridgeIdOf(const std::string& hostName) {
    std::string id = hostName.empty() ? std::string("host") : hostName;
    // Works byte by byte: "pc.lan" gives "pc_lan", and a two-byte UTF-8 letter gives two
    // underscores. A '/' kept here would split the topic level.
    for (char& c : id) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!kept) c = '_';
    }
    return id;
}

}  // namespace tessun
