// The meter record over a real loopback TCP connection to a scripted peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/meterlink/fakes.h"
#include "meterlink/settings_keys.h"
#include "platform/stream_socket.h"
#include "tests/platform/loopback.h"

namespace tessun::test {
namespace {

// The meter's side: a listening socket, the one accepted connection, and the frames it read.
class LoopbackPeer {
public:
    // The zeroed address carries port 0, so the kernel picks a free port and getsockname reads it
    // back. The socket already listens when the constructor ends, so a record can connect as soon
    // as it knows Port().
    LoopbackPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackPeer() {
        Drop();
        ::close(listener_);
    }
    uint16_t Port() const { return port_; }

    // Waits (briefly, on loopback) for the connection and for what the record sent.
    std::vector<std::vector<uint8_t>> Received() {
        // Without a connection this waits up to a second and accepts one. Drop sets conn_ back to
        // -1, so the same line later takes the record's second connection.
        if (conn_ < 0 && Wait(listener_)) conn_ = ::accept(listener_, nullptr, nullptr);
        // Reading goes on until nothing arrives for 20 ms; a closed or failed connection (0 or
        // less) ends it too.
        while (conn_ >= 0 && Ready(conn_)) {
            uint8_t chunk[512];
            const long n = ::recv(conn_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer_.insert(buffer_.end(), chunk, chunk + n);
        }
        std::vector<std::vector<uint8_t>> frames;
        while (buffer_.size() >= 4) {
            // Start byte, two length bytes with the low one first, payload, checksum: AA 05 00
            // gives 4 + 5 = 9 bytes. An incomplete frame stays in buffer_ for the next call.
            const size_t length = 4 + (buffer_[1] | (buffer_[2] << 8));
            if (buffer_.size() < length) break;
            frames.emplace_back(buffer_.begin(), buffer_.begin() + length);
            buffer_.erase(buffer_.begin(), buffer_.begin() + length);
        }
        return frames;
    }
    void Respond(uint8_t opcode, uint8_t status, std::vector<uint8_t> fields = {}) {
        std::vector<uint8_t> payload{opcode, status};
        payload.insert(payload.end(), fields.begin(), fields.end());
        const auto frame = BuildFrame(payload.data(), payload.size());
        // Received must have accepted the connection before, as conn_ is -1 until then.
        // MSG_NOSIGNAL makes a send to a closed peer fail this assertion instead of raising a
        // signal.
        ASSERT_EQ(::send(conn_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<long>(frame.size()));
        Wait(conn_, POLLOUT);
    }
    void Drop() {
        if (conn_ >= 0) ::close(conn_);
        conn_ = -1;
    }

private:
    static bool Wait(int fd, short events = POLLIN) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, 1000) > 0;
    }
    static bool Ready(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    int listener_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
    std::vector<uint8_t> buffer_;
};

struct LoopbackTest : ::testing::Test {
    TestClock clock;
    EndpointSocketFactory sockets;
    MemoryStore store;
    NoticeLog notices;
    // This points at the members above, and meter is built on it, so the order of declaration
    // matters: meter is also destroyed before them. The fifth entry, the firmware port, is null
    // here.
    LinkPorts ports{&clock, &sockets, &store, &notices, nullptr, nullptr, &clock};
    CTessun meter{&ports};
    LoopbackPeer peer;

    LoopbackTest() {
        meter.address = 0xA1B2C3D4E5F6ull;
        sockets.Register(meter.address, *ParseEndpoint("tcp:127.0.0.1:" + std::to_string(peer.Port())));
    }
    // Polls until the record sends its next frame (the peer sees it), at most a few seconds of test time.
    std::vector<uint8_t> NextRequest() {
        for (int i = 0; i < 60; ++i) {
            meter.Poll();
            const auto frames = peer.Received();
            if (!frames.empty()) {
                EXPECT_EQ(frames.size(), 1u) << "at most one request per poll";
                return frames.back();
            }
            // A round without a frame moves the test clock by a second, so that requests waiting
            // for time to pass come due.
            clock.Pass(1);
        }
        ADD_FAILURE() << "no request";
        return {};
    }
    // Answers a request after it has reached the record's socket.
    void Deliver(uint8_t opcode, uint8_t status, std::vector<uint8_t> fields = {}) { peer.Respond(opcode, status, fields); }
    void Establish() {
        meter.reconnect = 1;
        EXPECT_EQ(meter.PollConnect(), 1);
        // The kernel completes the connect in real time, so PollConnect is repeated while the test
        // clock stands still.
        ASSERT_TRUE(Eventually([&] {
            meter.PollConnect();
            return meter.IsConnected() != 0;
        }));
        clock.Pass(2);
    }
};

TEST_F(LoopbackTest, ConnectAndLearnOverTcp) {
    Establish();
    std::vector<uint8_t> header(128, 0);
    header[0] = 1;
    // The three rings are full and each fits one read: 80 / 8, 70 / 7 and 60 / 6 all give 10
    // records, with the write position back at the base. The progress fields must reach these
    // counts.
    PutDescriptor(header.data(), kMinuteRingDescriptor, 0x100, 80, 8, 0x100, 10);
    PutDescriptor(header.data(), kHourRingDescriptor, 0x200, 70, 7, 0x200, 10);
    PutDescriptor(header.data(), kDayRingDescriptor, 0x300, 60, 6, 0x300, 10);
    std::vector<uint8_t> name(128, 0);
    name[0] = 'T';
    // The order is part of the test: mode, version, header, the name block at 0x7F00, then the
    // day, hour and minute rings, whose addresses and sizes come from the header answered in the
    // third step.
    struct Step {
        std::vector<uint8_t> request;
        uint8_t opcode;
        std::vector<uint8_t> fields;
    } steps[] = {
        {{0xAA, 1, 0, 14, 0xA7}, 14, {0}},
        {BuildFrame(EncodeFixed(Op::GetVersion).data(), 1), 11, {0x00, 0x01}},
        {{0xAA, 5, 0, 7, 0, 0, 0x80, 0, 0xF5}, 7, Cat({Le(0, 2), Le(128, 2), header})},
        {BuildFrame(EncodeReadBlock(0x7F00, 128).data(), 5), 7, Cat({Le(0x7F00, 2), Le(128, 2), name})},
        {BuildFrame(EncodeReadBlock(0x300, 60).data(), 5), 7, Cat({Le(0x300, 2), Le(60, 2), std::vector<uint8_t>(60, 0xFF)})},
        {BuildFrame(EncodeReadBlock(0x200, 70).data(), 5), 7, Cat({Le(0x200, 2), Le(70, 2), std::vector<uint8_t>(70, 0xFF)})},
        {BuildFrame(EncodeReadBlock(0x100, 80).data(), 5), 7, Cat({Le(0x100, 2), Le(80, 2), std::vector<uint8_t>(80, 0xFF)})},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(NextRequest(), s.request);
        Deliver(s.opcode, 0, s.fields);
    }
    // NextRequest polls before the answer is sent, so the last answer is still unread and needs
    // one more poll.
    meter.Poll();
    EXPECT_EQ(meter.MeasurementState(), 0);
    EXPECT_EQ(meter.dayProgress, 10);
    EXPECT_EQ(meter.hourProgress, 10);
    EXPECT_EQ(meter.minuteProgress, 10);
    EXPECT_EQ(store.GetProfileString("A1B2C3D4E5F6", kKeyDeviceName, "?"), "T");
}

TEST_F(LoopbackTest, NonZeroStatusIsRepeatedASecondLater) {
    Establish();
    ASSERT_EQ(NextRequest()[3], 14);
    Deliver(14, 1);
    meter.Poll();
    const int64_t answered = clock.Now();
    EXPECT_EQ(meter.mode, -1);
    // The clock has not moved since the refusal, so this poll must send nothing.
    meter.Poll();
    EXPECT_TRUE(peer.Received().empty()) << "a refused request waits a second";
    clock.Set(answered + 1);
    meter.Poll();
    EXPECT_EQ(peer.Received().size(), 1u);
}

TEST_F(LoopbackTest, PeerClosingAsksForReconnectAndTheRecordComesBack) {
    Establish();
    ASSERT_EQ(NextRequest()[3], 14);
    peer.Drop();
    uint32_t events = 0;
    // The close may take several polls to show, so the events of all of them are gathered.
    for (int i = 0; i < 20 && meter.IsConnected(); ++i) events |= meter.Poll();
    EXPECT_TRUE(events & EvStatus);
    EXPECT_FALSE(meter.IsConnected());
    EXPECT_EQ(meter.reconnect, 1u);
    // The listener stayed open through Drop, so the same port takes the new connection. Opcode 14
    // must come first again: the record starts over by asking for the mode.
    Establish();
    EXPECT_EQ(NextRequest()[3], 14);
}

TEST(LoopbackConnect, RefusedConnectIsGivenUpAfterTenSeconds) {
    TestClock clock;
    EndpointSocketFactory sockets;
    LinkPorts ports{&clock, &sockets, nullptr, nullptr, nullptr, nullptr, &clock};
    CTessun meter(&ports);
    meter.address = 1;
    int port;
    {
        LoopbackPeer closed;  // a port that is free once this peer is gone
        port = closed.Port();
    }
    sockets.Register(1, *ParseEndpoint("tcp:127.0.0.1:" + std::to_string(port)));
    meter.reconnect = 1;
    const int64_t start = clock.Now();
    meter.PollConnect();
    // At ten seconds the record still waits; at eleven it gives up, returns 1, clears reconnect
    // and releases the socket.
    for (int s = 1; s <= 10; ++s) {
        clock.Set(start + s);
        EXPECT_EQ(meter.PollConnect(), 0);
        EXPECT_FALSE(meter.IsConnected());
    }
    clock.Set(start + 11);
    EXPECT_EQ(meter.PollConnect(), 1);
    EXPECT_EQ(meter.reconnect, 0u);
    EXPECT_FALSE(meter.socket);
}

}  // namespace
}  // namespace tessun::test
