/*
 * Tests the search for paired meters against a simulated BlueZ daemon. A test adds adapters and
 * devices to the mock, runs a search through the event loop, and checks the addresses in the meter
 * slots and the notices posted. Some tests ask the source alone, to see its radio count and device
 * list. Pausing the mock holds its answer back, which shows how a search behaves while it waits.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>

#include "platform/bluez_devices.h"
#include "meterlink/discovery.h"
#include "tests/discovery/fakes.h"
#include "tests/platform/loopback.h"
#include "tests/discovery/mock_bluez.h"
#include "platform/stream_socket.h"
#include "tests/support/test_clock.h"

namespace tessun {
namespace {

using test::Eventually;
using test::Listener;
using test::MockBluez;
using test::NoticeLog;
using test::TestClock;

using Notices = std::vector<std::pair<int, unsigned>>;

class BluezDiscoveryTest : public ::testing::Test {
protected:
    // The mock is one object shared by the tests, so adapters and devices left by an earlier one
    // are cleared. The meter set already holds the address of ports, which is filled in here.
    void SetUp() override {
        bluez.Reset();
        ports.clock = &clock;
        ports.monotonic = &clock;
        ports.sockets = &sockets;
    }
    // One discovery, awaited through the event loop as the window awaits it.
    void Discover() {
        // Notices of an earlier search are dropped, so log.posted holds those of this search
        // alone. A failed assertion here ends this helper, not the calling test.
        log.Clear();
        ASSERT_TRUE(discovery.Start());
        ASSERT_TRUE(AwaitAnswer(discovery));
    }
    static bool AwaitAnswer(const MeterDiscovery& d, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (d.Running() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !d.Running();
    }
    // A fresh answer of the source alone.
    void Ask() {
        bool answered = false;
        // Neither the meter slots nor the log take part, so a test can look at the source's answer
        // by itself.
        source.Refresh([&] { answered = true; });
        QDeadlineTimer deadline(10000);
        while (!answered && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(answered);
    }
    std::vector<uint64_t> Addresses() const {
        std::vector<uint64_t> addresses;
        for (int i = 0; i < meters.meterCount; ++i) addresses.push_back(meters.meters[i].address);
        return addresses;
    }

    MockBluez& bluez = MockBluez::Get();
    TestClock clock;
    EndpointSocketFactory sockets;
    // Declaration order matters from here on: meters takes the address of ports, and discovery
    // refers to meters, source and log.
    LinkPorts ports;
    MeterSet meters{&ports};
    BluezDeviceSource source;
    NoticeLog log;
    MeterDiscovery discovery{meters, source, &log};
};

TEST_F(BluezDiscoveryTest, NoRadio) {
    Discover();
    EXPECT_EQ(meters.meterCount, 0);
    // {0, 0} ends the log after a successful search too, so the entry before it is what tells the
    // outcomes apart.
    EXPECT_EQ(log.posted, (Notices{{kStringBluetoothOff, 0x30}, {0, 0}}));
}

// A radio that is switched off or blocked cannot reach a meter: with no other radio the user is
// told at once that Bluetooth is off, instead of waiting for a connection that cannot come.
TEST_F(BluezDiscoveryTest, ARadioCountsOnlyWhilePowered) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:AA"), QStringLiteral("TESSUN"), true);
    bluez.SetPowered(QStringLiteral("hci0"), false);
    Discover();
    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_EQ(log.posted, (Notices{{kStringBluetoothOff, 0x30}, {0, 0}}));

    bluez.AddAdapter(QStringLiteral("hci1"));
    Ask();
    EXPECT_EQ(source.RadioCount(), 1) << "the powered one";
    bluez.SetPowered(QStringLiteral("hci0"), true);
    Discover();
    EXPECT_EQ(meters.meterCount, 1);
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));
}

TEST_F(BluezDiscoveryTest, RadioWithoutMeter) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:01"), QStringLiteral("Phone"), true);
    Discover();
    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_EQ(log.posted, (Notices{{kStringNoMeterFound, 0x30}, {0, 0}}));
}

TEST_F(BluezDiscoveryTest, OnlyThePairedDeviceNamedTessunIsAMeter) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:01"), QStringLiteral("TESSUN"), false);
    // Being connected does not make up for not being paired: this device has the right name and is
    // still left out. The next two fail on the name, one by letter case alone.
    bluez.SetConnected(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:01"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:02"), QStringLiteral("tessun"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:03"), QStringLiteral("Phone"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:AA"), QStringLiteral("TESSUN"), true);
    Discover();
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{0x0011223344AAull}));
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));
}

TEST_F(BluezDiscoveryTest, DevicesComeInTheOrderOfTheirObjectPaths) {
    bluez.AddAdapter(QStringLiteral("hci1"));
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci1"), QStringLiteral("00:00:00:00:00:01"), QStringLiteral("TESSUN"), true);
    // The path under hci0 sorts before the one under hci1, although hci1 was added first and this
    // address, 0x0A0000000002, is the larger one.
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("0A:00:00:00:00:02"), QStringLiteral("TESSUN"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:00:00:00:00:03"), QStringLiteral("Phone"), false);
    Ask();
    EXPECT_EQ(source.RadioCount(), 2);
    const std::vector<PairedDevice> devices = source.Devices();
    ASSERT_EQ(devices.size(), 2u) << "the device neither paired nor connected is not listed";
    EXPECT_EQ(devices[0].address, 0x0A0000000002ull);
    EXPECT_EQ(devices[1].address, 0x000000000001ull);
    EXPECT_EQ(devices[0].name, "TESSUN");
    EXPECT_TRUE(devices[0].paired);
}

// Sorted by path, hci0 offers AA, BB and CC, then hci1 the same three. AA is taken from hci0,
// where it is not connected. BB on hci0 is neither paired nor connected and so is not listed,
// which leaves its place to hci1. CC on hci0 is connected but unpaired; it keeps its early place
// and still counts as paired through hci1. The result is AA, CC, BB.
TEST_F(BluezDiscoveryTest, AMeterKnownToTwoRadiosTakesOneSlot) {
    const QString a = QStringLiteral("00:11:22:33:44:AA");
    const QString b = QStringLiteral("00:11:22:33:44:BB");
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddAdapter(QStringLiteral("hci1"));
    bluez.AddDevice(QStringLiteral("hci1"), a, QStringLiteral("TESSUN"), true);
    bluez.SetConnected(QStringLiteral("hci1"), a, true);
    bluez.AddDevice(QStringLiteral("hci0"), a, QStringLiteral("TESSUN"), true);
    bluez.AddDevice(QStringLiteral("hci0"), b, QStringLiteral("TESSUN"), false);
    bluez.AddDevice(QStringLiteral("hci1"), b, QStringLiteral("TESSUN"), true);
    const QString c = QStringLiteral("00:11:22:33:44:CC");
    bluez.AddDevice(QStringLiteral("hci0"), c, QStringLiteral("TESSUN"), false);
    bluez.SetConnected(QStringLiteral("hci0"), c, true);
    bluez.AddDevice(QStringLiteral("hci1"), c, QStringLiteral("TESSUN"), true);
    Discover();
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{0x0011223344AAull, 0x0011223344CCull, 0x0011223344BBull}))
        << "each address at its first object path";
    const std::vector<PairedDevice> devices = source.Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_FALSE(devices[0].connected) << "the first object path of an address is the one kept";
    EXPECT_TRUE(devices[1].paired) << "a connected but unpaired copy hides no paired one";
    EXPECT_TRUE(devices[2].paired) << "a copy that is not listed hides no listed one";
}

TEST_F(BluezDiscoveryTest, RadiosAndDevicesComeFromOneAnswerUntilTheNext) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    Ask();
    bluez.AddAdapter(QStringLiteral("hci1"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:AA"), QStringLiteral("TESSUN"), true);
    // Both changes came after the answer, so the source goes on reporting the state at that time:
    // one radio, no devices.
    EXPECT_EQ(source.RadioCount(), 1);
    EXPECT_TRUE(source.Devices().empty()) << "the devices come from the radio count's answer";
    Ask();
    EXPECT_EQ(source.RadioCount(), 2);
    EXPECT_EQ(source.Devices().size(), 1u);
}

// A daemon that is slow to answer: the event loop goes on running timers while the answer is
// owed, a second start asks nothing, and the list is filled once the answer comes.
TEST_F(BluezDiscoveryTest, WhileTheAnswerIsOwedTheEventLoopRunsAndASecondSearchAsksNothing) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:AA"), QStringLiteral("TESSUN"), true);
    // Calls are counted from here, so the single call expected at the end covers both starts.
    bluez.ClearCalls();
    bluez.Pause();
    ASSERT_TRUE(discovery.Start());
    // The list is not ready while the answer is owed; the flag is 1 again once the list is filled.
    EXPECT_EQ(meters.listReady, 0u);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QDeadlineTimer wait(300);
    while (!wait.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // A 10 ms timer could fire about 30 times in 300 ms; asking for 10 leaves room for a busy
    // machine.
    EXPECT_GE(ticks, 10) << "the timers ran while the answer was owed";
    EXPECT_TRUE(discovery.Running());
    EXPECT_FALSE(discovery.Start()) << "a search while one waits starts none";
    EXPECT_EQ(meters.listReady, 0u);
    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_TRUE(log.posted.empty());

    bluez.Resume();
    ASSERT_TRUE(AwaitAnswer(discovery));
    EXPECT_EQ(Addresses(), (std::vector<uint64_t>{0x0011223344AAull}));
    EXPECT_EQ(meters.listReady, 1u);
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));
    EXPECT_EQ(bluez.ManagedObjectCalls(), 1);
}

// A daemon that never answers in time counts as no radio, as a missing one does.
TEST_F(BluezDiscoveryTest, AnAnswerThatComesTooLateCountsAsNoRadio) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:AA"), QStringLiteral("TESSUN"), true);
    Discover();
    ASSERT_EQ(meters.meterCount, 1);

    // This source gives up after 300 ms, while the test waits up to 5 s, so the search ends by the
    // source's limit with the daemon still paused.
    BluezDeviceSource impatient(300);
    MeterDiscovery late(meters, impatient, &log);
    log.Clear();
    bluez.Pause();
    ASSERT_TRUE(late.Start());
    const bool answered = AwaitAnswer(late, 5000);
    // Resumed before the assertion, which may end the test, so that the shared mock is not left
    // paused.
    bluez.Resume();
    ASSERT_TRUE(answered);
    // The meter found by the first search must be gone: a search without an answer does not keep
    // the old list.
    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_EQ(meters.listReady, 1u);
    EXPECT_EQ(log.posted, (Notices{{kStringBluetoothOff, 0x30}, {0, 0}}));
}

TEST_F(BluezDiscoveryTest, NinePairedMetersFillTheEightSlotsInOrder) {
    bluez.AddAdapter(QStringLiteral("hci0"));
    // Added from 09 down to 01, so that the order in the slots must come from the paths. The
    // ninth, 0x001122334409, finds no free slot and is left out without a notice.
    for (int i = 9; i >= 1; --i)
        bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:%1").arg(i, 2, 10, QLatin1Char('0')),
                        QStringLiteral("TESSUN"), true);
    Discover();
    std::vector<uint64_t> expected;
    for (uint64_t i = 1; i <= 8; ++i) expected.push_back(0x001122334400ull + i);
    EXPECT_EQ(Addresses(), expected);
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));
}

// A new search may reorder the slots, and a live connection has to move with its meter. A starts
// in slot 0 under hci0, is connected, then reappears under hci2, behind B on hci1, so it must end
// in slot 1.
TEST_F(BluezDiscoveryTest, ConnectedMeterMovesToItsNewSlotAndStaysConnected) {
    const QString a = QStringLiteral("00:11:22:33:44:AA");
    const QString b = QStringLiteral("00:11:22:33:44:BB");
    constexpr uint64_t kA = 0x0011223344AAull;
    constexpr uint64_t kB = 0x0011223344BBull;
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddAdapter(QStringLiteral("hci1"));
    bluez.AddAdapter(QStringLiteral("hci2"));
    bluez.AddDevice(QStringLiteral("hci0"), a, QStringLiteral("TESSUN"), true);
    bluez.AddDevice(QStringLiteral("hci1"), b, QStringLiteral("TESSUN"), true);
    Discover();
    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{kA, kB}));

    // Meter A connects to a loopback peer and mirrors a byte; B stays idle.
    Listener peer = Listener::Tcp();
    sockets.Register(kA, *ParseEndpoint("tcp:127.0.0.1:" + std::to_string(peer.Port())));
    CTessun& meterA = meters.meters[0];
    meterA.reconnect = 1;
    ASSERT_TRUE(Eventually([&] {
        meterA.PollConnect();
        return meterA.IsConnected() != 0;
    }));
    const int accepted = peer.Accept();
    ASSERT_GE(accepted, 0);
    // Marks to recognise the record by after the move: one byte in each of the two arrays, and the
    // socket object itself.
    meterA.image[0x40] = 0x77;
    meterA.fetched[0x40] = 0xFF;
    const auto socket = meterA.socket;

    // A now enumerates after B.
    bluez.RemoveDevice(QStringLiteral("hci0"), a);
    bluez.AddDevice(QStringLiteral("hci2"), a, QStringLiteral("TESSUN"), true);
    Discover();

    ASSERT_EQ(Addresses(), (std::vector<uint64_t>{kB, kA}));
    const CTessun& moved = meters.meters[1];
    EXPECT_TRUE(moved.IsConnected());
    EXPECT_EQ(moved.socket, socket);
    EXPECT_EQ(moved.image[0x40], 0x77);
    EXPECT_EQ(moved.fetched[0x40], 0xFF);
    // B took over slot 0 and must not inherit A's connection.
    EXPECT_FALSE(meters.meters[0].IsConnected());
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));

    // The connection itself is still open at both ends.
    const uint8_t byte = 0x15;
    // A byte sent through the moved record has to arrive at the descriptor accepted before the
    // move, which a new connection would not reach.
    EXPECT_EQ(moved.socket->Send(&byte, 1), 1);
    uint8_t received = 0;
    EXPECT_TRUE(Eventually([&] { return ::recv(accepted, &received, 1, MSG_DONTWAIT) == 1; }));
    EXPECT_EQ(received, 0x15);
    ::close(accepted);
}

}  // namespace
}  // namespace tessun
