// Loopback listeners and bounded waits for the socket tests.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace tessun::test {

// Calls the test until it holds, for at most about two seconds of loopback traffic.
inline bool Eventually(const std::function<bool()>& test) {
    for (int i = 0; i < 2000; ++i) {
        if (test()) return true;
        ::poll(nullptr, 0, 1);
    }
    return false;
}

// A listening socket that closes itself.
class Listener {
public:
    static Listener Tcp() {
        Listener l(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(l.fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(l.fd_, 4);
        socklen_t length = sizeof(address);
        ::getsockname(l.fd_, reinterpret_cast<sockaddr*>(&address), &length);
        l.port_ = ntohs(address.sin_port);
        return l;
    }
    static Listener Unix(const std::string& path, int backlog = 4) {
        Listener l(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path.c_str());
        ::bind(l.fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(l.fd_, backlog);
        l.path_ = path;
        return l;
    }
    Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_), path_(std::move(other.path_)) {
        other.fd_ = -1;
        other.path_.clear();
    }
    ~Listener() { Close(); }

    uint16_t Port() const { return port_; }
    // The accepted peer's descriptor, or -1 when none arrives in time.
    int Accept() {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 2000) <= 0) return -1;
        return ::accept(fd_, nullptr, nullptr);
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
        fd_ = -1;
    }

private:
    explicit Listener(int fd) : fd_(fd) {}
    int fd_;
    uint16_t port_ = 0;
    std::string path_;
};

}  // namespace tessun::test
