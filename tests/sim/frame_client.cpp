/*
 * Plays the client side of a framed byte protocol against a simulated server, over loopback TCP or
 * a Unix socket. The server runs in steps: Connect, ReadChunks and Exchange call its Step
 * themselves, while the raw sends and ReadAvailable leave that to the caller. Connect must succeed
 * before anything is sent. The socket and the peer-closed flag are shared by the methods, and a
 * close seen by one read ends later reads until the next Connect.
 */
#include "tests/sim/frame_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "meterlink/frame.h"

namespace tessun::simtest {

FrameClient::~FrameClient() { Disconnect(); }

bool FrameClient::Connect(int receiveBuffer) {
    Disconnect();
    peerClosed_ = false;
    const sim::ListenEndpoint& e = server_.Endpoint();
    int rc = -1;
    if (e.kind == sim::ListenEndpoint::Kind::Tcp) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect because TCP settles its window scale during the handshake; the Unix
        // branch ignores receiveBuffer.
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(e.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, e.path.c_str(), sizeof a.sun_path - 1);
        rc = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) return false;
    // The kernel completes connect from the listen backlog, so the server counts the client only
    // once a step has accepted it.
    const int before = server_.Connections();
    server_.Step();
    return server_.Connections() == before + 1;
}

void FrameClient::Disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void FrameClient::SendRaw(const std::vector<uint8_t>& bytes) {
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

size_t FrameClient::TrySendRaw(const uint8_t* bytes, size_t length) {
    // MSG_DONTWAIT makes a full send buffer return at once, so the result can be less than length,
    // or 0.
    const ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::vector<uint8_t> FrameClient::ReadAvailable() {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(1 << 16);
    while (fd_ >= 0 && !peerClosed_) {
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Zero means an orderly close; EAGAIN and EINTR only end this read. Bytes gathered earlier
        // are still returned.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) peerClosed_ = true;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    return bytes;
}

void FrameClient::SendPayload(const std::vector<uint8_t>& payload) { SendRaw(Frame(payload)); }

std::vector<std::vector<uint8_t>> FrameClient::ReadChunks(int steps) {
    std::vector<std::vector<uint8_t>> chunks;
    for (int k = 0; k < steps && fd_ >= 0 && !peerClosed_; ++k) {
        server_.Step();
        pollfd p{fd_, POLLIN, 0};
        // An idle step still counts towards steps, so a silent server cannot hang the loop.
        if (poll(&p, 1, 0) <= 0) continue;
        std::array<uint8_t, 200> buffer{};
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) {
            peerClosed_ = true;
            break;
        }
        chunks.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return chunks;
}

std::optional<std::vector<uint8_t>> FrameClient::Exchange(const std::vector<uint8_t>& payload) {
    SendPayload(payload);
    // Fresh for each call, so a reply may span several chunks but never continues one left from an
    // earlier exchange.
    FrameAssembler assembler;
    for (int k = 0; k < 8 && !peerClosed_; ++k) {
        for (const auto& chunk : ReadChunks(1)) {
            if (assembler.Feed(chunk.data(), chunk.size())) {
                return std::vector<uint8_t>(assembler.Payload(), assembler.Payload() + assembler.PayloadLength());
            }
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(payload.size() + 4);
    f[0] = 0xAA;
    // Length goes low byte first: 300 payload bytes give 0x2C, 0x01.
    f[1] = static_cast<uint8_t>(payload.size());
    f[2] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    f.back() = Crc8(payload.data(), payload.size());
    return f;
}

std::optional<std::vector<uint8_t>> WholeFramePayload(const std::vector<uint8_t>& chunk) {
    // Five is four bytes of framing plus the shortest accepted payload, one byte.
    if (chunk.size() < 5 || chunk[0] != 0xAA) return std::nullopt;
    const size_t n = chunk[1] | (size_t{chunk[2]} << 8);
    // The exact size match also rejects two frames joined in one chunk.
    if (n == 0 || chunk.size() != n + 4 || Crc8(chunk.data() + 3, n) != chunk.back()) return std::nullopt;
    return std::vector<uint8_t>(chunk.begin() + 3, chunk.end() - 1);
}

}  // namespace tessun::simtest
