// The readiness server: which records' sockets it watches, that it serves an answer and sends the
// next request between ticks, and that a link's end takes its notifier and descriptor with it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include "meterlink/meters.h"
#include "shell/readiness.h"
#include "tests/support/test_clock.h"

namespace tessun::test {
namespace {

// One end of a socket pair: a real descriptor for the notifier, the other end is the meter.
class PairSocket final : public StreamSocket {
public:
    explicit PairSocket(int fd) : fd_(fd) {}
    ~PairSocket() override { Close(); }
    void StartConnect() override {}
    bool Readable() override { return Ready(POLLIN); }
    bool Writable() override { return Ready(POLLOUT); }
    long Send(const uint8_t* data, size_t length) override { return ::send(fd_, data, length, MSG_NOSIGNAL); }
    long Receive(uint8_t* buffer, size_t capacity) override { return ::recv(fd_, buffer, capacity, MSG_DONTWAIT); }
    void Shutdown() override {}
    void Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int Descriptor() const override { return fd_; }

private:
    bool Ready(short events) const {
        pollfd p{fd_, events, 0};
        return fd_ >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (events | POLLHUP)) != 0;
    }
    int fd_;
};

// Every socket made is a new pair; the meter's ends are kept for the test.
struct PairSockets final : SocketFactory {
    std::vector<int> meterEnds;
    ~PairSockets() override {
        for (int fd : meterEnds) ::close(fd);
    }
    std::shared_ptr<StreamSocket> Create(uint64_t) override {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return nullptr;
        meterEnds.push_back(fds[1]);
        return std::make_shared<PairSocket>(fds[0]);
    }
    bool IsSimulated(uint64_t) const override { return true; }
};

int OpenDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator{}));
}

class ReadinessServerTest : public ::testing::Test {
protected:
    static constexpr int64_t kGapMs = 0;

    void SetUp() override {
        meters.meterCount = 3;
        meters.listReady = 1;
        for (int i = 0; i < 3; ++i) meters.meters[i].address = 0x001122334450ull + i;
    }

    // Connects record i and brings it to where it fetches its mirror: mode and version known, the
    // header still to read, the quiet time over.
    void Mirroring(int i) {
        CTessun& record = meters.meters[i];
        record.RequestConnect();  // the pair is linked at once
        ASSERT_TRUE(record.IsConnected());
        record.mode = 0;
        record.versionMajor = record.versionMinor = 0;
        clock.Pass(2);
        ASSERT_TRUE(record.WantsReadiness());
    }
    int MeterEnd(int link) const { return sockets.meterEnds.at(static_cast<size_t>(link)); }
    // The requests the meter end has been sent, read whole as they come.
    std::vector<uint8_t> ReadRequests(int link) {
        std::vector<uint8_t> bytes(512);
        const long n = ::recv(MeterEnd(link), bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }
    void AnswerBlock(int link, uint32_t address, uint32_t length) {
        std::vector<uint8_t> payload{7, 0, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                                     static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        payload.resize(payload.size() + length, 0);
        const std::vector<uint8_t> frame = BuildFrame(payload.data(), payload.size());
        ASSERT_EQ(::send(MeterEnd(link), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<long>(frame.size()));
    }

    TestClock clock;
    PairSockets sockets;
    LinkPorts ports{&clock, &sockets, nullptr, nullptr, nullptr, nullptr, &clock};
    MeterSet meters{&ports};
};

TEST_F(ReadinessServerTest, OnlyListedRecordsThatMirrorAreWatched) {
    ReadinessServer server(meters, kGapMs);
    server.Sync();
    EXPECT_EQ(server.Watched(), 0) << "no link";
    Mirroring(0);
    Mirroring(1);
    meters.meters[1].mode = 1;  // updating: served by the tick
    server.Sync();
    EXPECT_EQ(server.Watched(), 1);
    meters.listReady = 0;
    server.Sync();
    EXPECT_EQ(server.Watched(), 0) << "while the list is rebuilt nothing is served";
    meters.listReady = 1;
    meters.meterCount = 0;
    server.Sync();
    EXPECT_EQ(server.Watched(), 0) << "a slot beyond the list";
}

// Without any tick: the answer is handled as it comes, and the next request goes after the gap.
TEST_F(ReadinessServerTest, AnAnswerIsHandledAndTheNextRequestSentBetweenTicks) {
    ReadinessServer server(meters, kGapMs);
    Mirroring(0);
    CTessun& record = meters.meters[0];
    record.Poll();  // the tick's request: the header
    ASSERT_EQ(record.inFlight.opcode, 7);
    ASSERT_EQ(record.inFlight.address, 0u);
    server.Sync();
    ASSERT_EQ(server.Watched(), 1);
    ASSERT_FALSE(ReadRequests(0).empty());
    AnswerBlock(0, 0, kHeaderReadLength);
    std::vector<uint8_t> next;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        next = ReadRequests(0);
        return !next.empty();
    }));
    EXPECT_EQ(next, BuildFrame(EncodeReadBlock(kNameAddress, kMaxBlock).data(), 5)) << "the name, after the header";
    const HeldEvents held = server.TakeEvents(0);
    EXPECT_TRUE(held.opcodes.test(7)) << "what was handled waits for the tick";
    EXPECT_TRUE(server.TakeEvents(0).Empty()) << "and is taken once";
}

// An answer that the tick's poll reads before the notifier does keeps the gap too: the next request
// goes from the server's timer the gap after it, not at once from the tick.
TEST_F(ReadinessServerTest, AnAnswerTheTickReadsIsFollowedByTheNextRequestTheGapAfterIt) {
    constexpr int64_t kLongGapMs = 50;
    ReadinessServer server(meters, kLongGapMs);
    Mirroring(0);
    CTessun& record = meters.meters[0];
    record.Poll();  // the tick's request: the header
    server.Sync();
    ASSERT_EQ(server.Watched(), 1);
    ASSERT_FALSE(ReadRequests(0).empty());
    AnswerBlock(0, 0, kHeaderReadLength);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.socket->Readable(); }));
    record.Poll(server.GapFor(0));  // the tick comes first
    EXPECT_EQ(record.fetched[0], 0xFF) << "the answer was handled";
    EXPECT_TRUE(ReadRequests(0).empty()) << "sent at once, without the gap";
    EXPECT_EQ(record.RequestDueInMs(), kLongGapMs);
    server.Sync();
    clock.PassMilliseconds(kLongGapMs);
    std::vector<uint8_t> next;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        next = ReadRequests(0);
        return !next.empty();
    }));
    EXPECT_EQ(next, BuildFrame(EncodeReadBlock(kNameAddress, kMaxBlock).data(), 5));
}

// A new link is watched before its mode is known: its first request goes when the quiet time
// ends, not at the next tick, and the answer is served as it comes.
TEST_F(ReadinessServerTest, ANewLinksFirstRequestGoesWhenItsQuietTimeEnds) {
    ReadinessServer server(meters, kGapMs);
    CTessun& record = meters.meters[0];
    record.RequestConnect();
    ASSERT_TRUE(record.IsConnected());
    clock.PassMilliseconds(1999);
    server.Sync();  // watched and armed for the quiet time's last millisecond
    ASSERT_EQ(server.Watched(), 1);
    clock.PassMilliseconds(1);
    std::vector<uint8_t> first;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        first = ReadRequests(0);
        return !first.empty();
    }));
    EXPECT_EQ(first, BuildFrame(EncodeFixed(Op::GetMode).data(), 1));
}

TEST_F(ReadinessServerTest, AClosedLinkTakesItsNotifierAndDescriptorWithIt) {
    const int before = OpenDescriptors();
    ReadinessServer server(meters, kGapMs);
    Mirroring(0);
    server.Sync();
    ASSERT_EQ(server.Watched(), 1);
    meters.meters[0].Close();
    server.Sync();
    EXPECT_EQ(server.Watched(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenDescriptors(), before + 1) << "only the meter's end of the pair is left open";

    Mirroring(0);  // a new link in the same slot is watched anew
    server.Sync();
    EXPECT_EQ(server.Watched(), 1);
}

// A link that ended between ticks is not served through the descriptor that outlived it: the
// notifier fires for the end and goes.
TEST_F(ReadinessServerTest, ALinkThatEndedBetweenTicksIsUnwatchedAtItsNextReadiness) {
    ReadinessServer server(meters, kGapMs);
    Mirroring(0);
    server.Sync();
    ASSERT_EQ(server.Watched(), 1);
    meters.meters[0].Close();
    AnswerBlock(0, 0, kHeaderReadLength);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Watched() == 0; }));
    EXPECT_TRUE(server.TakeEvents(0).Empty());
}

}  // namespace
}  // namespace tessun::test
