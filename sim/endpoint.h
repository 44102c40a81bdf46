// Where a simulated meter listens: "tcp:HOST:PORT" (port 0 picks a free one) or "unix:PATH".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessun::sim {

struct ListenEndpoint {
    enum class Kind { Tcp, Unix } kind = Kind::Tcp;
    std::string host;
    uint16_t port = 0;
    std::string path;

    std::string Text() const;
};

// nullopt when malformed.
std::optional<ListenEndpoint> ParseListenEndpoint(const std::string& text);

// A non-blocking listening socket, or -1 with the reason in error. For TCP the port actually
// bound is written back into endpoint. A Unix path that holds a stale socket is replaced; any
// other file there is left alone and the call fails.
int OpenListener(ListenEndpoint& endpoint, std::string* error);

}  // namespace tessun::sim
