// One non-blocking POSIX stream-socket code path for TCP, Unix and RFCOMM: create, connect,
// zero-time-out readiness by poll(), send, receive, shut down, close.
#include "platform/stream_socket.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sdp_channel.h"

namespace tessun {
namespace {

// The peer as connect() takes it; for RFCOMM the channel is filled in once the SDP query ends.
struct PeerAddress {
    // Large and aligned enough for the address of any family, so TCP, Unix and RFCOMM peers share
    // one type and OpenSocket needs no template.
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Owns the descriptor. The state runs Created, Resolving (RFCOMM only), Connecting, then Connected
// or Failed; Close leads to Closed from any of them. Nothing moves in the background here:
// Readable and Writable call Advance, so a connect gets no further unless one of them is called
// again and again.
class PosixStreamSocket final : public StreamSocket {
public:
    // rfcommAddress is the Bluetooth address whose Serial Port channel is looked up first, or 0.
    PosixStreamSocket(int fd, const PeerAddress& peer, uint64_t rfcommAddress)
        : fd_(fd), peer_(peer), rfcommAddress_(rfcommAddress) {}
    ~PosixStreamSocket() override { Close(); }
    PosixStreamSocket(const PosixStreamSocket&) = delete;
    PosixStreamSocket& operator=(const PosixStreamSocket&) = delete;

    // Works once, from Created. A failure is not returned: it shows only in Readable and Writable
    // staying false.
    void StartConnect() override {
        if (state_ != State::Created) return;
        if (rfcommAddress_ != 0) {
            channelQuery_ = std::make_unique<SerialPortChannelQuery>(rfcommAddress_);
            state_ = State::Resolving;
        } else {
            BeginConnect();
        }
    }

    // poll() reports POLLHUP and POLLERR even when not asked for. They count as ready, so that the
    // caller goes on to Receive or Send and learns of the end or the error there.
    bool Readable() override { return Advance() && (Ready(POLLIN) & (POLLIN | POLLHUP | POLLERR)); }
    bool Writable() override { return Advance() && (Ready(POLLOUT) & (POLLOUT | POLLHUP | POLLERR)); }

    // Does not call Advance, so a pending connect must first be seen to finish through Readable or
    // Writable. May take fewer bytes than given. MSG_NOSIGNAL makes a closed peer an error result
    // instead of a SIGPIPE that would end the process.
    long Send(const uint8_t* data, size_t length) override {
        if (state_ != State::Connected) return -1;
        return static_cast<long>(::send(fd_, data, length, MSG_NOSIGNAL));
    }

    // 0 means the peer has ended the stream (for a non-zero capacity); -1 also covers nothing to
    // read yet. When the state is not Connected, -1 comes back without errno being set.
    long Receive(uint8_t* buffer, size_t capacity) override {
        if (state_ != State::Connected) return -1;
        return static_cast<long>(::recv(fd_, buffer, capacity, 0));
    }

    // Requests are small and each waits for its answer: send them at once, as a serial link does.
    void SetNoDelay() {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    // Leaves the descriptor open and the state as it is, so the number cannot be reused by another
    // file until Close.
    void Shutdown() override {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

    int Descriptor() const override { return fd_; }

    void Close() override {
        channelQuery_.reset();
        if (fd_ >= 0) ::close(fd_);
        // Makes a second Close harmless, such as the destructor's after an explicit one: the
        // number may belong to another file by then.
        fd_ = -1;
        state_ = State::Closed;
    }

private:
    enum class State { Created, Resolving, Connecting, Connected, Failed, Closed };

    // Moves the connect on by what is ready now; true once the connection is established.
    bool Advance() {
        // The steps follow on from one another, so a single call can pass from Resolving to
        // Connected when everything is ready.
        if (state_ == State::Resolving) {
            const auto channel = channelQuery_->Step();
            if (!channel) return false;
            channelQuery_.reset();
            // Replaces the fallback channel that RfcommPeer put in; it must happen before
            // BeginConnect reads the address.
            reinterpret_cast<sockaddr_rc*>(&peer_.storage)->rc_channel = *channel;
            BeginConnect();
        }
        if (state_ == State::Connecting) {
            // After EAGAIN no connect is under way, so there is nothing to poll for and connect()
            // is called again, once per Advance. Otherwise POLLOUT marks the end of the attempt,
            // good or bad, and SO_ERROR tells which.
            if (retryConnect_)
                BeginConnect();
            else if (const short ready = Ready(POLLOUT); ready != 0)
                state_ = (ready & (POLLERR | POLLHUP)) == 0 && PendingError() == 0 ? State::Connected : State::Failed;
        }
        return state_ == State::Connected;
    }

    void BeginConnect() {
        retryConnect_ = false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer_.storage), peer_.length) == 0 ||
            errno == EISCONN) {
            state_ = State::Connected;
        } else if (errno == EINPROGRESS || errno == EALREADY || errno == EINTR) {
            // A connect interrupted by a signal still goes on in the kernel, so EINTR is waited
            // for like EINPROGRESS.
            state_ = State::Connecting;
        } else if (errno == EAGAIN) {
            // A Unix listener with a full backlog: try again at the next readiness test.
            state_ = State::Connecting;
            retryConnect_ = true;
        } else {
            state_ = State::Failed;
        }
    }

    // Reading SO_ERROR also clears it, so the result has to be used at once. A failing getsockopt
    // gives its errno, which counts as a failed connect.
    int PendingError() const {
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }

    short Ready(short events) const {
        if (fd_ < 0) return 0;
        pollfd entry{fd_, events, 0};
        return ::poll(&entry, 1, 0) > 0 ? entry.revents : 0;
    }

    int fd_;
    PeerAddress peer_;
    uint64_t rfcommAddress_;
    std::unique_ptr<SerialPortChannelQuery> channelQuery_;
    State state_ = State::Created;
    bool retryConnect_ = false;
};

// Takes numeric addresses only, so getaddrinfo never waits for a name server; "localhost" is
// therefore translated by hand. The family is left open, so an IPv6 address works too.
std::optional<PeerAddress> TcpPeer(const Endpoint& endpoint) {
    const std::string host = endpoint.host == "localhost" ? "127.0.0.1" : endpoint.host;
    const std::string port = std::to_string(endpoint.port);
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    PeerAddress peer;
    std::memcpy(&peer.storage, found->ai_addr, found->ai_addrlen);
    peer.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return peer;
}

std::optional<PeerAddress> UnixPeer(const Endpoint& endpoint) {
    sockaddr_un address{};
    // Leaves room for the closing zero byte, which the zeroed address supplies.
    if (endpoint.path.empty() || endpoint.path.size() >= sizeof(address.sun_path)) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, endpoint.path.data(), endpoint.path.size());
    PeerAddress peer;
    std::memcpy(&peer.storage, &address, sizeof(address));
    peer.length = sizeof(address);
    return peer;
}

PeerAddress RfcommPeer(const Endpoint& endpoint) {
    sockaddr_rc address{};
    address.rc_family = AF_BLUETOOTH;
    // The lowest byte goes first: 0x112233445566 gives b[0] = 0x66 and b[5] = 0x11. Bits above the
    // 48th are dropped.
    for (int i = 0; i < 6; ++i) address.rc_bdaddr.b[i] = static_cast<uint8_t>(endpoint.address >> (8 * i));
    address.rc_channel = kFallbackRfcommChannel;
    PeerAddress peer;
    std::memcpy(&peer.storage, &address, sizeof(address));
    peer.length = sizeof(address);
    return peer;
}

std::shared_ptr<PosixStreamSocket> OpenSocket(int family, int protocol, const PeerAddress& peer,
                                         uint64_t rfcommAddress) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) return nullptr;
    return std::make_shared<PosixStreamSocket>(fd, peer, rfcommAddress);
}

}  // namespace

std::shared_ptr<StreamSocket> CreateStreamSocket(const Endpoint& endpoint) {
    switch (endpoint.kind) {
    case Endpoint::Kind::Tcp: {
        const auto peer = TcpPeer(endpoint);
        if (!peer) return nullptr;
        auto socket = OpenSocket(peer->storage.ss_family, IPPROTO_TCP, *peer, 0);
        if (socket) socket->SetNoDelay();
        return socket;
    }
    case Endpoint::Kind::Unix: {
        const auto peer = UnixPeer(endpoint);
        return peer ? OpenSocket(AF_UNIX, 0, *peer, 0) : nullptr;
    }
    case Endpoint::Kind::Rfcomm:
        // PosixStreamSocket reads address 0 as no channel lookup, so it cannot stand for a device.
        if (endpoint.address == 0) return nullptr;
        return OpenSocket(AF_BLUETOOTH, BTPROTO_RFCOMM, RfcommPeer(endpoint), endpoint.address);
    }
    return nullptr;
}

void EndpointSocketFactory::Register(uint64_t address, const Endpoint& endpoint) {
    endpoints_[address] = endpoint;
}

// A registered endpoint takes precedence; any other address is taken as a Bluetooth device's own.
std::shared_ptr<StreamSocket> EndpointSocketFactory::Create(uint64_t address) {
    const auto registered = endpoints_.find(address);
    if (registered != endpoints_.end()) return CreateStreamSocket(registered->second);
    Endpoint rfcomm;
    rfcomm.kind = Endpoint::Kind::Rfcomm;
    rfcomm.address = address;
    return CreateStreamSocket(rfcomm);
}

bool EndpointSocketFactory::IsSimulated(uint64_t address) const {
    const auto registered = endpoints_.find(address);
    return registered != endpoints_.end() && registered->second.kind != Endpoint::Kind::Rfcomm;
}

}  // namespace tessun
