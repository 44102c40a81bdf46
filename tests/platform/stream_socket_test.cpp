/*
 * Tests the parsing of endpoint texts and the stream sockets made from them, using real loopback
 * listeners. CreateStreamSocket makes a socket that is not yet connecting, StartConnect begins the
 * connect, and the caller then polls Writable and Readable until the outcome is known. Failure
 * shows as neither of the two and as negative results from Send and Receive. The same checks run
 * over TCP and Unix sockets, and the last tests go through EndpointSocketFactory, up to a meter
 * that gives up its connect.
 */
#include "platform/stream_socket.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/platform/loopback.h"
#include "meterlink/meters.h"
#include "tests/support/test_clock.h"

namespace tessun {
namespace {

using test::Eventually;
using test::Listener;

// hostOrPath is the expected host for a Tcp row and the path otherwise. It is compared, like kind
// and port, only if valid is true, and port only for Tcp.
struct EndpointCase {
    const char* text;
    bool valid;
    Endpoint::Kind kind;
    const char* hostOrPath;
    uint16_t port;
    // GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown
    // as raw bytes.
    friend void PrintTo(const EndpointCase& c, std::ostream* os) { *os << (*c.text ? c.text : "(empty)"); }
};

class ParseEndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(ParseEndpointTest, AcceptsOnlyWellFormedTexts) {
    const EndpointCase& c = GetParam();
    const auto endpoint = ParseEndpoint(c.text);
    ASSERT_EQ(endpoint.has_value(), c.valid) << c.text;
    // A refused text leaves no endpoint to dereference below.
    if (!c.valid) return;
    EXPECT_EQ(endpoint->kind, c.kind);
    if (c.kind == Endpoint::Kind::Tcp) {
        EXPECT_EQ(endpoint->host, c.hostOrPath);
        EXPECT_EQ(endpoint->port, c.port);
    } else {
        EXPECT_EQ(endpoint->path, c.hostOrPath);
    }
}

// Ports 1 and 65535 are accepted, 0 and 65536 are not. The brackets around an IPv6 host are needed
// to tell its colons from the one before the port, and they are gone from the parsed host.
// localhost passes, while a DNS name, a shortened IPv4 form and a leading space are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseEndpointTest,
    ::testing::Values(EndpointCase{"tcp:127.0.0.1:5000", true, Endpoint::Kind::Tcp, "127.0.0.1", 5000},
                      EndpointCase{"tcp:localhost:1", true, Endpoint::Kind::Tcp, "localhost", 1},
                      EndpointCase{"tcp:[::1]:65535", true, Endpoint::Kind::Tcp, "::1", 65535},
                      EndpointCase{"unix:/tmp/meter.sock", true, Endpoint::Kind::Unix, "/tmp/meter.sock", 0},
                      EndpointCase{"tcp:127.0.0.1:0", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp:127.0.0.1:65536", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp:127.0.0.1:", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp:127.0.0.1:50x", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp::5000", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp:5000", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"unix:", false, Endpoint::Kind::Unix, "", 0},
                      EndpointCase{"tcp:example.com:5000", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp: 127.0.0.1:5000", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"tcp:127.1:5000", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"udp:127.0.0.1:5000", false, Endpoint::Kind::Tcp, "", 0},
                      EndpointCase{"", false, Endpoint::Kind::Tcp, "", 0}));

TEST(ParseEndpoint, RejectsUnixPathsTooLongForTheSocketAddress) {
    // The path has 201 characters, while sun_path on Linux holds 108 bytes.
    EXPECT_FALSE(ParseEndpoint("unix:/" + std::string(200, 'a')).has_value());
}

// Dereferences the result unchecked, so the port must not be 0, which ParseEndpoint refuses.
Endpoint TcpEndpoint(uint16_t port) { return *ParseEndpoint("tcp:127.0.0.1:" + std::to_string(port)); }

std::string TempSocketPath(const char* name) {
    // The process id keeps test runs that go on at the same time from binding the same path.
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))).string();
}

// Both kinds of loopback endpoint, with a listener for each.
struct LoopbackPair {
    Listener listener;
    Endpoint endpoint;
};

LoopbackPair MakeTcp() {
    Listener l = Listener::Tcp();
    // The port must be read before the listener is moved into the pair, since the initializers in
    // the braces run from left to right.
    const uint16_t port = l.Port();
    return {std::move(l), TcpEndpoint(port)};
}

LoopbackPair MakeUnix() {
    const std::string path = TempSocketPath("tessun-sock-");
    return {Listener::Unix(path), *ParseEndpoint("unix:" + path)};
}

struct LoopbackKind {
    const char* name;
    // A function and not a finished pair, so that each test opens a listener of its own when it
    // runs.
    LoopbackPair (*make)();
    friend void PrintTo(const LoopbackKind& k, std::ostream* os) { *os << k.name; }
};

class LoopbackSocketTest : public ::testing::TestWithParam<LoopbackKind> {};

TEST_P(LoopbackSocketTest, NotReadyBeforeTheConnectStarts) {
    LoopbackPair pair = GetParam().make();
    auto socket = CreateStreamSocket(pair.endpoint);
    ASSERT_TRUE(socket);
    EXPECT_FALSE(socket->Readable());
    EXPECT_FALSE(socket->Writable());
    EXPECT_LT(socket->Send(reinterpret_cast<const uint8_t*>("x"), 1), 0);
}

TEST_P(LoopbackSocketTest, ConnectsSendsAndReceivesAtMostWhatIsAsked) {
    LoopbackPair pair = GetParam().make();
    auto socket = CreateStreamSocket(pair.endpoint);
    ASSERT_TRUE(socket);
    socket->StartConnect();
    // The kernel completes the connect from the listener's queue, so the socket becomes writable
    // before Accept is called.
    ASSERT_TRUE(Eventually([&] { return socket->Writable(); }));
    EXPECT_FALSE(socket->Readable());
    const int peer = pair.listener.Accept();
    ASSERT_GE(peer, 0);

    const uint8_t request[] = {0xAA, 0x01, 0x00, 0x08, 0x2A};
    EXPECT_EQ(socket->Send(request, sizeof request), 5);
    uint8_t received[16] = {};
    // Each try returns at once, with -1 while nothing has arrived. The comparison needs all five
    // bytes in a single read.
    EXPECT_TRUE(Eventually([&] { return ::recv(peer, received, sizeof received, MSG_DONTWAIT) == 5; }));
    EXPECT_EQ(0, std::memcmp(received, request, sizeof request));

    const uint8_t response[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(::send(peer, response, sizeof response, 0), 10);
    ASSERT_TRUE(Eventually([&] { return socket->Readable(); }));
    uint8_t chunk[4] = {};
    // Ten bytes are waiting and four are asked for; the other six must stay queued for the next
    // call.
    EXPECT_EQ(socket->Receive(chunk, sizeof chunk), 4);
    EXPECT_EQ(chunk[3], 4);
    uint8_t rest[16] = {};
    EXPECT_EQ(socket->Receive(rest, sizeof rest), 6);
    EXPECT_EQ(rest[5], 10);

    ::close(peer);
    // The peer's close makes the socket readable with nothing to read. Receive then returns 0,
    // which keeps an orderly end apart from an error, reported as a negative value.
    ASSERT_TRUE(Eventually([&] { return socket->Readable(); }));
    EXPECT_EQ(socket->Receive(rest, sizeof rest), 0);
}

TEST_P(LoopbackSocketTest, RefusedConnectIsNeitherReadableNorWritable) {
    LoopbackPair pair = GetParam().make();
    pair.listener.Close();
    auto socket = CreateStreamSocket(pair.endpoint);
    ASSERT_TRUE(socket);
    socket->StartConnect();
    // The state is watched for about 50 ms, as the refusal may arrive after the first look; at no
    // point may the socket seem ready. The poll without descriptors is just a sleep of 1 ms.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(socket->Readable());
        EXPECT_FALSE(socket->Writable());
        ::poll(nullptr, 0, 1);
    }
    uint8_t buffer[4];
    EXPECT_LT(socket->Receive(buffer, sizeof buffer), 0);
}

// Writing to a stream whose peer is gone raises SIGPIPE by default, which would end the test
// process, so reaching a negative result shows that the signal was held back.
TEST_P(LoopbackSocketTest, SendToAClosedPeerFailsWithoutSignal) {
    LoopbackPair pair = GetParam().make();
    auto socket = CreateStreamSocket(pair.endpoint);
    ASSERT_TRUE(socket);
    socket->StartConnect();
    ASSERT_TRUE(Eventually([&] { return socket->Writable(); }));
    ::close(pair.listener.Accept());
    const uint8_t byte = 0;
    // The first send after the peer's close may still succeed; a later one reports the broken pipe.
    EXPECT_TRUE(Eventually([&] { return socket->Send(&byte, 1) < 0; }));
}

TEST_P(LoopbackSocketTest, ClosedSocketReportsNothing) {
    LoopbackPair pair = GetParam().make();
    auto socket = CreateStreamSocket(pair.endpoint);
    ASSERT_TRUE(socket);
    socket->StartConnect();
    ASSERT_TRUE(Eventually([&] { return socket->Writable(); }));
    socket->Shutdown();
    socket->Close();
    // The second Close must do nothing: the descriptor number could by then belong to another open
    // file.
    socket->Close();
    EXPECT_FALSE(socket->Readable());
    EXPECT_FALSE(socket->Writable());
    const uint8_t byte = 0;
    EXPECT_LT(socket->Send(&byte, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoopbackSocketTest,
                         ::testing::Values(LoopbackKind{"Tcp", &MakeTcp}, LoopbackKind{"Unix", &MakeUnix}),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket shut down while its connect was pending polls as hung up with no pending error.
TEST(TcpSocket, ConnectEndingInAHangUpCountsAsFailed) {
    Listener listener = Listener::Tcp();
    auto socket = CreateStreamSocket(TcpEndpoint(listener.Port()));
    ASSERT_TRUE(socket);
    socket->StartConnect();
    // Accept makes sure that the connection exists. Writable has not been called yet, so the
    // socket first looks at the outcome of its connect after the shutdown.
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    socket->Shutdown();
    EXPECT_FALSE(socket->Writable());
    EXPECT_FALSE(socket->Readable());
    const uint8_t byte = 0;
    EXPECT_LT(socket->Send(&byte, 1), 0);
    ::close(peer);
}

TEST(UnixSocket, ConnectIsRetriedWhileTheListenerBacklogIsFull) {
    const std::string path = TempSocketPath("tessun-backlog-");
    // With a backlog of 0 Linux still queues one Unix connection, and first takes that place. A
    // non-blocking connect by second then fails with EAGAIN instead of staying pending, so it has
    // to be issued again.
    Listener listener = Listener::Unix(path, 0);
    const Endpoint endpoint = *ParseEndpoint("unix:" + path);
    auto first = CreateStreamSocket(endpoint);
    auto second = CreateStreamSocket(endpoint);
    ASSERT_TRUE(first && second);
    first->StartConnect();
    second->StartConnect();
    EXPECT_TRUE(first->Writable());
    EXPECT_FALSE(second->Writable());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Accept has freed the place in the queue. StartConnect is not called again, so the retry has
    // to come about while Writable is polled.
    EXPECT_TRUE(Eventually([&] { return second->Writable(); }));
    ::close(peer);
}

bool KernelHasRfcomm() {
    // A failure for whatever reason counts as no RFCOMM support.
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM, BTPROTO_RFCOMM);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST(RfcommSocket, CreationFailsCleanlyWithoutKernelBluetooth) {
    if (KernelHasRfcomm()) GTEST_SKIP() << "this kernel offers Bluetooth sockets";
    Endpoint endpoint;
    endpoint.kind = Endpoint::Kind::Rfcomm;
    endpoint.address = 0x0011223344AAull;
    // The failure shows at creation, as a null pointer, and not later during the connect.
    EXPECT_EQ(CreateStreamSocket(endpoint), nullptr);
}

TEST(EndpointSocketFactory, RegisteredAddressesUseTheirEndpointOthersRfcomm) {
    Listener listener = Listener::Tcp();
    EndpointSocketFactory factory;
    factory.Register(0x0011223344AAull, TcpEndpoint(listener.Port()));
    auto socket = factory.Create(0x0011223344AAull);
    ASSERT_TRUE(socket);
    socket->StartConnect();
    EXPECT_TRUE(Eventually([&] { return socket->Writable(); }));
    const int peer = listener.Accept();
    EXPECT_GE(peer, 0);
    ::close(peer);
    if (!KernelHasRfcomm()) {
        // This address is one above the registered one, so it goes to RFCOMM, which yields no
        // socket here.
        EXPECT_EQ(factory.Create(0x0011223344ABull), nullptr);
    }
}

// The meter record over a real socket whose connect was refused: it waits, then gives up after 10 s.
TEST(MeterRecordOverSocket, GivesUpARefusedConnectAfterTenSeconds) {
    Listener listener = Listener::Tcp();
    const uint16_t port = listener.Port();
    // The port number is read first; closing then leaves a port where nobody listens, so the
    // connect is refused.
    listener.Close();
    test::TestClock clock;
    EndpointSocketFactory factory;
    factory.Register(0x0011223344AAull, TcpEndpoint(port));
    LinkPorts ports;
    // One test clock serves as both clocks, so the ten seconds pass without real waiting.
    ports.clock = &clock;
    ports.monotonic = &clock;
    ports.sockets = &factory;
    CTessun meter(&ports);
    meter.address = 0x0011223344AAull;
    meter.reconnect = 1;
    EXPECT_EQ(meter.PollConnect(), 1);
    for (int second = 1; second <= 10; ++second) {
        clock.Pass(1);
        ::poll(nullptr, 0, 1);
        EXPECT_EQ(meter.PollConnect(), 0) << second;
    }
    // The first PollConnect at second 0 starts the attempt and returns 1. Seconds 1 to 10 return
    // 0, so exactly ten seconds still count as waiting; at second 11 the meter drops its socket
    // and clears reconnect.
    clock.Pass(1);
    EXPECT_EQ(meter.PollConnect(), 1);
    EXPECT_FALSE(meter.socket);
    EXPECT_EQ(meter.reconnect, 0u);
    EXPECT_EQ(meter.connected, 0u);
}

}  // namespace
}  // namespace tessun
