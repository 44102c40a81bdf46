// Endpoint texts of simulated meters: "tcp:HOST:PORT" and "unix:PATH".
#include <arpa/inet.h>
#include <sys/un.h>

#include <charconv>

#include "platform/stream_socket.h"

namespace tessun {
namespace {

// Accepts 1 to 65535. from_chars takes no leading space or sign and reports overflow as an error,
// and the test on last refuses trailing text, so "50x" and "70000" both fail.
std::optional<uint16_t> ParsePort(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end || value == 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Only hosts that need no name lookup: "localhost" or a numeric IPv4 or IPv6 address.
bool IsNumericHost(const std::string& host) {
    in6_addr address{};
    return host == "localhost" || ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// "HOST:PORT", the host possibly in brackets ("[::1]:5000").
std::optional<Endpoint> ParseTcp(const std::string& rest) {
    // The last colon splits off the port, so an IPv6 address keeps its own colons: "[::1]:5000"
    // gives "[::1]" and "5000". The brackets are then dropped, since inet_pton does not accept
    // them.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = ParsePort(rest.substr(colon + 1));
    if (!IsNumericHost(host) || !port) return std::nullopt;
    Endpoint endpoint;
    endpoint.kind = Endpoint::Kind::Tcp;
    endpoint.host = host;
    endpoint.port = *port;
    return endpoint;
}

std::optional<Endpoint> ParseUnix(const std::string& path) {
    // The bound is strict to leave room in sun_path for the terminating null. An embedded null
    // would end the path early wherever it is read as a C string.
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path) ||
        path.find('\0') != std::string::npos)
        return std::nullopt;
    Endpoint endpoint;
    endpoint.kind = Endpoint::Kind::Unix;
    endpoint.path = path;
    return endpoint;
}

}  // namespace

// The prefixes are case-sensitive, and a text with neither of them is refused.
std::optional<Endpoint> ParseEndpoint(const std::string& text) {
    constexpr std::string_view kTcp = "tcp:";
    constexpr std::string_view kUnix = "unix:";
    if (text.starts_with(kTcp)) return ParseTcp(text.substr(kTcp.size()));
    if (text.starts_with(kUnix)) return ParseUnix(text.substr(kUnix.size()));
    return std::nullopt;
}

}  // namespace tessun
