/*
 * Turns endpoint text into a listening socket. ParseListenEndpoint checks the form and fills a
 * ListenEndpoint, and OpenListener hands it to the TCP or the Unix opener by kind. Both openers
 * bind, listen and then make the socket non-blocking, and they report failure as -1 with a reason.
 * Text() is the inverse of the parser, so after a TCP open it names the port actually bound.
 */
#include "sim/endpoint.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace tessun::sim {
namespace {

constexpr int kBacklog = 4;

// Reads errno before close, which may overwrite it. A negative fd is accepted, so a failed
// socket() call can report through here too.
int Fail(int fd, std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
}

// Adds O_NONBLOCK to the flags already set instead of replacing them; FD_CLOEXEC keeps the socket
// from leaking into a program started by exec.
bool MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

int OpenTcp(ListenEndpoint& endpoint, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    const int rc = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        if (error) *error = endpoint.host + ": " + gai_strerror(rc);
        return -1;
    }
    // A name such as localhost gives both families; clients reach it as 127.0.0.1.
    const addrinfo* use = found;
    // Picks the first IPv4 result; when there is none, such as for ::1, the resolver's first entry
    // stays in use.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            use = a;
            break;
        }
    }
    const int fd = socket(use->ai_family, use->ai_socktype, use->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(found);
        return Fail(fd, error, "socket");
    }
    const int on = 1;
    // Lets a restarted program bind its port again while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int bound = bind(fd, use->ai_addr, use->ai_addrlen);
    freeaddrinfo(found);
    if (bound != 0) return Fail(fd, error, "bind " + endpoint.Text());
    if (listen(fd, kBacklog) != 0 || !MakeNonBlocking(fd)) return Fail(fd, error, "listen");
    sockaddr_storage actual{};
    socklen_t length = sizeof actual;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &length) != 0) return Fail(fd, error, "getsockname");
    // The port sits in a family-specific structure in network byte order. When port 0 was asked
    // for, this is the one the kernel chose.
    endpoint.port = ntohs(actual.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                                      : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);
    return fd;
}

int OpenUnix(const ListenEndpoint& endpoint, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit as well, hence >=: with a 108-byte sun_path the longest path is
    // 107 characters.
    if (endpoint.path.empty() || endpoint.path.size() >= sizeof address.sun_path) {
        if (error) *error = "unix path too long or empty: " + endpoint.path;
        return -1;
    }
    std::memcpy(address.sun_path, endpoint.path.c_str(), endpoint.path.size() + 1);
    struct stat info {};
    // bind fails on a name that already exists, so an old socket is unlinked first. lstat does not
    // follow links, so a symbolic link counts as a non-socket and is refused.
    if (lstat(endpoint.path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            if (error) *error = endpoint.path + ": exists and is not a socket";
            return -1;
        }
        unlink(endpoint.path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return Fail(fd, error, "socket");
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return Fail(fd, error, "bind " + endpoint.path);
    }
    if (listen(fd, kBacklog) != 0 || !MakeNonBlocking(fd)) return Fail(fd, error, "listen");
    return fd;
}

}  // namespace

std::string ListenEndpoint::Text() const {
    if (kind == Kind::Unix) return "unix:" + path;
    // A colon in the host means an IPv6 address; brackets keep its colons apart from the port's,
    // as in tcp:[::1]:7000.
    const bool bracket = host.find(':') != std::string::npos;
    return "tcp:" + (bracket ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ListenEndpoint> ParseListenEndpoint(const std::string& text) {
    ListenEndpoint e;
    if (text.rfind("unix:", 0) == 0) {
        e.kind = ListenEndpoint::Kind::Unix;
        e.path = text.substr(5);
        return e.path.empty() ? std::nullopt : std::optional(e);
    }
    if (text.rfind("tcp:", 0) != 0) return std::nullopt;
    const std::string rest = text.substr(4);
    // Splits at the last colon, so [::1]:7000 gives host [::1] and port 7000. An empty host or
    // port is malformed.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return std::nullopt;
    e.kind = ListenEndpoint::Kind::Tcp;
    e.host = rest.substr(0, colon);
    if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']') e.host = e.host.substr(1, e.host.size() - 2);
    const std::string port = rest.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be digits: 80x stops early and is refused. The range check comes before
    // the cast, which would turn 65536 into 0.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    e.port = static_cast<uint16_t>(value);
    return e;
}

int OpenListener(ListenEndpoint& endpoint, std::string* error) {
    return endpoint.kind == ListenEndpoint::Kind::Tcp ? OpenTcp(endpoint, error) : OpenUnix(endpoint, error);
}

}  // namespace tessun::sim
