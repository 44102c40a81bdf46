#include <gtest/gtest.h>

#include "tests/meterlink/fakes.h"
#include "meterlink/settings_keys.h"

namespace tessun::test {
namespace {

// A small but valid header: three rings, a non-zero header word and the measuring byte.
std::vector<uint8_t> Header(uint8_t measuring, uint32_t minuteWrite = 0x100) {
    std::vector<uint8_t> h(128, 0);
    h[0] = 0x5A;
    PutDescriptor(h.data(), kMinuteRingDescriptor, 0x100, 800, 8, minuteWrite, 100);
    PutDescriptor(h.data(), kHourRingDescriptor, 0x500, 350, 7, 0x500, 50);
    PutDescriptor(h.data(), kDayRingDescriptor, 0x700, 186, 6, 0x700, 31);
    h[kMeasuringState] = measuring;
    return h;
}

std::vector<uint8_t> BlockFields(uint32_t address, const std::vector<uint8_t>& data) {
    return Cat({Le(address, 2), Le(data.size(), 2), data});
}

struct RecordTest : LinkFixture, ::testing::Test {
    // One poll a second: the poll at which a second has passed since the last activity.
    uint32_t PollNextSecond() {
        clock.Pass(1);
        return meter.Poll();
    }
    // Brings a fresh connection up to a known mode, version, header and name.
    void ConnectAndLearn(uint8_t measuring) {
        Connect();
        clock.Pass(2);
        meter.Poll();                            // GetMode
        Peer().Respond(14, 0, {0});
        meter.Poll();                            // GetVersion
        Peer().Respond(11, 0, {0x00, 0x01});
        meter.Poll();                            // header
        Peer().Respond(7, 0, BlockFields(0, Header(measuring)));
        meter.Poll();                            // name
        Peer().Respond(7, 0, BlockFields(kNameAddress, std::vector<uint8_t>(128, 0xFF)));
        meter.Poll();
        Peer().sent.clear();
    }
    int LastSentOpcode() { return Peer().sent.empty() ? -1 : Peer().sent.back()[3]; }
};

// The attempt is checked at every call: a link is noticed at the first call after the peer took
// it, however early in the attempt, and not before.
TEST_F(RecordTest, ConnectIsNoticedAtTheFirstCallAfterTheLinkIsMade) {
    sockets.connectCompletes = false;
    meter.reconnect = 1;
    EXPECT_EQ(meter.PollConnect(), 1);  // socket created
    clock.PassMilliseconds(300);
    EXPECT_EQ(meter.PollConnect(), 0);
    EXPECT_FALSE(meter.IsConnected());
    Peer().connectCompletes = true;
    clock.PassMilliseconds(100);
    EXPECT_EQ(meter.PollConnect(), 1);
    EXPECT_TRUE(meter.IsConnected());
    EXPECT_EQ(meter.reconnect, 0u);
    EXPECT_EQ(meter.requestFlags, ReqAfterConnect);
    EXPECT_EQ(meter.connectStart, clock.Milliseconds()) << "the quiet time counts from here";
}

TEST_F(RecordTest, ConnectIsGivenUpAfterMoreThanTenSeconds) {
    sockets.connectCompletes = false;
    meter.reconnect = 1;
    meter.PollConnect();
    const int64_t start = clock.Now();
    for (int s = 1; s <= 10; ++s) {
        clock.Set(start + s);
        EXPECT_EQ(meter.PollConnect(), 0) << s;
    }
    auto socket = sockets.last;
    clock.Set(start + 11);
    EXPECT_EQ(meter.PollConnect(), 1);
    EXPECT_TRUE(socket->closed);
    EXPECT_FALSE(meter.socket);
    EXPECT_EQ(meter.reconnect, 0u);
}

// A socket that cannot be made is tried again at every call, but the attempt's ten seconds
// count from its first try: then it is given up like a connect that never completes.
TEST_F(RecordTest, FailedSocketCreationRetriesWithinTheAttemptsTenSeconds) {
    sockets.fail = true;
    meter.reconnect = 1;
    const int64_t start = clock.Now();
    EXPECT_EQ(meter.PollConnect(), 1) << "the first failure refreshes the list";
    EXPECT_EQ(meter.PollConnect(), 0) << "later ones within the attempt do not";
    EXPECT_EQ(sockets.created, 2);
    EXPECT_EQ(meter.reconnect, 1u);
    clock.Set(start + 10);
    EXPECT_EQ(meter.PollConnect(), 0);
    EXPECT_EQ(meter.reconnect, 1u);
    clock.Set(start + 11);
    EXPECT_EQ(meter.PollConnect(), 1);
    EXPECT_EQ(meter.reconnect, 0u) << "given up: the owner shows its message";
    EXPECT_FALSE(meter.socket);
    CTessun empty(&ports);
    EXPECT_EQ(empty.PollConnect(), 0);
}

TEST_F(RecordTest, RequestOrderAfterConnecting) {
    Connect();
    clock.Pass(2);
    struct Step {
        int sentOpcode;
        uint8_t respondOp;
        std::vector<uint8_t> fields;
    } steps[] = {
        {14, 14, {0}},
        {11, 11, {0x00, 0x01}},
        {7, 7, BlockFields(0, Header(0))},
        {7, 7, BlockFields(kNameAddress, std::vector<uint8_t>(128, 0xFF))},
    };
    meter.Poll();
    for (const auto& s : steps) {
        ASSERT_EQ(LastSentOpcode(), s.sentOpcode);
        EXPECT_EQ(meter.MeasurementState(), -1);
        Peer().Respond(s.respondOp, 0, s.fields);
        meter.Poll();  // handled and the next request sent at once
    }
    EXPECT_EQ(meter.MeasurementState(), 0);
    EXPECT_EQ(meter.versionMajor, 1);
    EXPECT_EQ(meter.versionMinor, 0);
    // Then ring fetching, day ring first: 21 records of 6 bytes at the day ring's base.
    const auto& read = Peer().sent.back();
    EXPECT_EQ(read, BuildFrame(EncodeReadBlock(0x700, 126).data(), 5));
}

// Served on readiness while the rings are fetched: the next request goes the gap after a handled
// answer, never while an answer younger than a second is owed, also not from the tick's poll at a
// new whole second.
struct ReadinessTest : RecordTest {
    static constexpr int64_t kGapMs = 10;
    void SetUp() override {
        ConnectAndLearn(0);
        ASSERT_TRUE(meter.WantsReadiness());
        ASSERT_EQ(meter.inFlight.opcode, 7);  // the day ring's first block
    }
    void AnswerDayRingRead() { Peer().Respond(7, 0, BlockFields(0x700, std::vector<uint8_t>(126, 0x11))); }
    // The same answer with its checksum spoiled on the way.
    void AnswerDayRingReadSpoiled() {
        AnswerDayRingRead();
        Peer().incoming.back().back() ^= 0x5A;
    }
    size_t Sent() const { return sockets.last->sent.size(); }
};

TEST_F(ReadinessTest, TheNextRequestGoesTheGapAfterTheAnswer) {
    AnswerDayRingRead();
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 0u) << "sent before the gap";
    EXPECT_EQ(meter.RequestDueInMs(), kGapMs);
    clock.PassMilliseconds(kGapMs - 1);
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(meter.RequestDueInMs(), 1);
    clock.PassMilliseconds(1);
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(LastSentOpcode(), 7);
    EXPECT_EQ(meter.RequestDueInMs(), -1);
}

// A long gap holds on the tick too: the poll at a new second sends nothing before it passed.
TEST_F(ReadinessTest, TheTickDoesNotCutTheGapShort) {
    constexpr int64_t kLongGapMs = 300;
    clock.PassMilliseconds((1900 - clock.Milliseconds() % 1000) % 1000);  // 900 ms into the second
    AnswerDayRingRead();
    meter.PollOnReadable(kLongGapMs);
    clock.PassMilliseconds(100);  // a new second
    meter.Poll();
    EXPECT_EQ(Sent(), 0u) << "sent 100 ms into a 300 ms gap";
    clock.PassMilliseconds(200);
    meter.Poll();
    EXPECT_EQ(Sent(), 1u);
}

TEST_F(ReadinessTest, NothingIsSentWhileAnAnswerYoungerThanASecondIsOwed) {
    clock.PassMilliseconds((1900 - clock.Milliseconds() % 1000) % 1000);  // 900 ms into the second: a new one starts 100 ms on
    AnswerDayRingRead();
    meter.Poll();
    ASSERT_EQ(Sent(), 1u);
    const int64_t sentAt = clock.Milliseconds();
    struct Case {
        int64_t after;  // ms since the request
        bool sends;
    } cases[] = {{100, false}, {500, false}, {999, false}, {1000, true}};
    for (const Case& c : cases) {
        const int64_t at = sentAt + c.after;
        clock.PassMilliseconds(at - clock.Milliseconds());
        meter.PollOnReadable(kGapMs);
        EXPECT_EQ(Sent(), 1u) << c.after << " ms: on readiness only an answer lets a request go";
        meter.Poll();
        EXPECT_EQ(Sent(), c.sends ? 2u : 1u) << c.after << " ms";
    }
}

TEST_F(ReadinessTest, AnAnswerToARequestSentTwiceWaitsForTheOtherCopysAnswer) {
    clock.Pass(1);
    meter.Poll();  // a second without an answer: the same block again
    ASSERT_EQ(Sent(), 1u);
    AnswerDayRingRead();
    meter.PollOnReadable(kGapMs);
    clock.PassMilliseconds(kGapMs);
    meter.PollOnReadable(kGapMs);
    meter.Poll();
    EXPECT_EQ(Sent(), 1u) << "sent while the other copy's answer may still come";
    AnswerDayRingRead();  // the other copy's answer
    meter.PollOnReadable(kGapMs);
    clock.PassMilliseconds(kGapMs);
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 2u);
}

// A whole frame with a wrong checksum is the owed answer, spoiled: the same block is asked again the
// gap after it, not a second after the request.
TEST_F(ReadinessTest, ASpoiledAnswerIsAskedForAgainTheGapAfterIt) {
    AnswerDayRingReadSpoiled();
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 0u) << "sent before the gap";
    EXPECT_EQ(meter.RequestDueInMs(), kGapMs);
    clock.PassMilliseconds(kGapMs);
    meter.PollOnReadable(kGapMs);
    ASSERT_EQ(Sent(), 1u);
    EXPECT_EQ(meter.inFlight.opcode, 7);
    EXPECT_EQ(meter.inFlight.address, 0x700u) << "the block whose answer was spoiled";
    AnswerDayRingRead();
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(meter.fetched[0x700], 0xFF) << "the answer to the request asked again is taken";
    EXPECT_EQ(meter.RequestDueInMs(), kGapMs) << "no other copy's answer is waited for";
}

// While the answer to another copy of the request may still come, a spoiled frame is that answer:
// the next request goes the gap after it instead of waiting out the copy's second.
TEST_F(ReadinessTest, ASpoiledAnswerOfTheOtherCopyEndsTheWaitForIt) {
    clock.Pass(1);
    meter.Poll();  // a second without an answer: the same block again
    ASSERT_EQ(Sent(), 1u);
    AnswerDayRingRead();
    AnswerDayRingReadSpoiled();  // the other copy's answer, spoiled
    meter.PollOnReadable(kGapMs);
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(meter.RequestDueInMs(), kGapMs);
    clock.PassMilliseconds(kGapMs);
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 2u);
}

// A meter that held an answer back sends it ahead of the next one. So a spoiled frame that comes
// after a request went unanswered may be that request's late answer, not the one owed since: the
// request in flight is not sent again before its own answer came or its second passed.
TEST_F(ReadinessTest, ASpoiledFrameAfterAnUnansweredRequestIsNotTakenForTheNextAnswer) {
    clock.Pass(1);
    meter.requestFlags |= ReqRealTime;
    meter.Poll();  // a second without the block's answer: the real-time reading goes first
    ASSERT_EQ(LastSentOpcode(), 8);
    AnswerDayRingReadSpoiled();  // the block's answer, late and spoiled
    meter.PollOnReadable(kGapMs);
    clock.PassMilliseconds(kGapMs);
    meter.PollOnReadable(kGapMs);
    EXPECT_EQ(Sent(), 1u) << "sent while the reading's answer was owed";
    clock.PassMilliseconds(1000 - kGapMs);
    meter.Poll();
    EXPECT_EQ(Sent(), 2u) << "asked again once its second passed";
}

// On the tick alone a spoiled answer is asked for again after a second of silence from it, as a
// lost one is; the answer is no longer owed, so the deadline a second after the request does not
// hold it back.
TEST_F(RecordTest, OnTheTickASpoiledAnswerIsAskedForAgainAtTheNextSecond) {
    ConnectAndLearn(0);
    ASSERT_EQ(meter.inFlight.opcode, 7);
    clock.PassMilliseconds((1900 - clock.Milliseconds() % 1000) % 1000);  // 900 ms into a second
    Peer().Respond(7, 0, BlockFields(0x700, std::vector<uint8_t>(126, 0x11)));
    meter.Poll();
    ASSERT_EQ(sockets.last->sent.size(), 1u);
    Peer().Respond(7, 0, BlockFields(0x700, std::vector<uint8_t>(126, 0x22)));
    Peer().incoming.back().back() ^= 0x5A;
    clock.PassMilliseconds(50);
    meter.Poll();
    EXPECT_EQ(sockets.last->sent.size(), 1u) << "not at once on the tick";
    clock.PassMilliseconds(50);  // a new whole second, 100 ms after the request
    meter.Poll();
    EXPECT_EQ(sockets.last->sent.size(), 2u);
}

// A new link learns its mode on readiness; a meter found updating is left to the tick, which
// carries the update.
TEST_F(RecordTest, AMeterFoundUpdatingOnReadinessIsLeftToTheTick) {
    Connect();
    ASSERT_TRUE(meter.WantsReadiness()) << "the mode is not known yet";
    EXPECT_EQ(meter.RequestDueInMs(), 2000) << "the first request falls due as the quiet time ends";
    clock.PassMilliseconds(1999);
    meter.PollOnReadable(0);
    EXPECT_TRUE(Peer().sent.empty());
    clock.PassMilliseconds(1);
    EXPECT_EQ(meter.RequestDueInMs(), 0);
    meter.PollOnReadable(0);
    ASSERT_EQ(Peer().SentOpcodes(), std::vector<int>{14});
    EXPECT_EQ(meter.RequestDueInMs(), -1);
    Peer().Respond(14, 0, {1});
    meter.PollOnReadable(0);
    EXPECT_FALSE(meter.WantsReadiness());
    meter.PollOnReadable(0);
    EXPECT_EQ(Peer().sent.size(), 1u) << "an update step sent on readiness";
    meter.Poll();
    EXPECT_EQ(Peer().sent.size(), 2u);
}

// A block answer is taken only for the block that was asked for, with exactly its bytes: one for
// another address, another length, or carrying fewer or more bytes than its length says, is
// dropped and the stretch stays to be read.
TEST_F(RecordTest, ABlockAnswerIsTakenOnlyForTheBlockAskedFor) {
    const std::vector<uint8_t> records(16, 0x11);
    struct Case {
        const char* what;
        std::vector<uint8_t> fields;
        bool taken;
    } cases[] = {
        {"the block asked for", BlockFields(0x500, records), true},
        {"another address", BlockFields(0x510, records), false},
        {"another length", BlockFields(0x500, std::vector<uint8_t>(8, 0x11)), false},
        {"fewer bytes than its length", Cat({Le(0x500, 2), Le(16, 2), std::vector<uint8_t>(8, 0x11)}), false},
        {"more bytes than its length", Cat({Le(0x500, 2), Le(16, 2), std::vector<uint8_t>(24, 0x11)}), false},
    };
    for (const auto& c : cases) {
        ConnectAndLearn(0);
        meter.fetched.fill(0);
        meter.ReadBlock(0x500, 16);
        Peer().sent.clear();
        Peer().Respond(7, 0, c.fields);
        const uint32_t events = meter.Poll();
        EXPECT_EQ(meter.fetched[0x500] == 0xFF, c.taken) << c.what;
        EXPECT_EQ(meter.fetched[0x510], 0) << c.what;
        EXPECT_EQ(meter.image[0x500] == 0x11, c.taken) << c.what;
        EXPECT_EQ((events & EvOpcodeMask) == 7, c.taken) << c.what;
        EXPECT_EQ(Peer().sent.empty(), !c.taken) << c.what << ": a dropped answer sends nothing";
        meter.Close();
    }
}

// A mode other than 0 or 1 is no answer: the mode stays open and GetMode is asked again after a
// second of silence, instead of the record sending nothing until the link drops.
TEST_F(RecordTest, AnUnknownModeIsAskedAgain) {
    Connect();
    clock.Pass(2);
    meter.Poll();
    ASSERT_EQ(LastSentOpcode(), 14);
    Peer().sent.clear();
    Peer().Respond(14, 0, {2});
    EXPECT_EQ(meter.Poll() & EvOpcodeMask, 14u);
    EXPECT_EQ(meter.mode, -1);
    EXPECT_TRUE(Peer().sent.empty()) << "nothing at once";
    PollNextSecond();
    ASSERT_EQ(Peer().sent.size(), 1u);
    EXPECT_EQ(LastSentOpcode(), 14);
    Peer().Respond(14, 0, {0});
    meter.Poll();
    EXPECT_EQ(meter.mode, 0);
    EXPECT_EQ(LastSentOpcode(), 11) << "and the record goes on";
}

// Idleness counts what the meter sends: a pending request sent again every second does not
// keep a silent meter's link open.
TEST_F(RecordTest, ASilentMeterIsClosedThoughRequestsGoOut) {
    ConnectAndLearn(1);
    meter.requestFlags |= ReqRealTime;
    bool status = false;
    for (int s = 0; s < 6; ++s) {
        meter.requestFlags |= ReqRealTime;
        status = (PollNextSecond() & EvStatus) || status;
    }
    EXPECT_FALSE(meter.IsConnected());
    EXPECT_TRUE(status);
    EXPECT_EQ(meter.reconnect, 1u) << "a hung meter is tried again";
    EXPECT_GE(Peer().sent.size(), 4u) << "requests went out meanwhile";
}

// A link closed for idleness is reconnected as a lost one is: attempt after attempt, each given
// its ten seconds, until five minutes have passed since the close; then it is given up once.
TEST_F(RecordTest, AnIdleLinkIsTriedAgainForFiveMinutes) {
    ConnectAndLearn(0);
    Peer().writable = false;
    clock.Pass(6);
    ASSERT_EQ(meter.Poll() & EvStatus, EvStatus);
    ASSERT_FALSE(meter.IsConnected());
    const int64_t closed = clock.Now();
    sockets.fail = true;  // the meter is not reachable meanwhile
    const int createdBefore = sockets.created;
    while (meter.reconnect && clock.Now() - closed < 400) {
        meter.PollConnect();
        clock.Pass(1);
    }
    EXPECT_EQ(meter.reconnect, 0u);
    EXPECT_GE(clock.Now() - closed, 300);
    EXPECT_LE(clock.Now() - closed, 312);
    EXPECT_GE(sockets.created - createdBefore, 290) << "tried at every call meanwhile";
}

// The headless service's slots: a lost meter is tried again past the five minutes, for as long
// as it stays away (here an hour), and connected once it is back.
TEST_F(RecordTest, WithoutALimitALostLinkIsTriedUntilTheMeterIsBack) {
    meter.retryWithoutLimit = true;
    ConnectAndLearn(0);
    Peer().writable = false;
    clock.Pass(6);
    ASSERT_EQ(meter.Poll() & EvStatus, EvStatus);
    const int64_t closed = clock.Now();
    sockets.fail = true;
    while (clock.Now() - closed < 3600) {
        meter.PollConnect();
        ASSERT_EQ(meter.reconnect, 1u) << "given up after " << clock.Now() - closed << " s";
        clock.Pass(1);
    }
    sockets.fail = false;
    for (int s = 0; s < 15 && !meter.IsConnected(); ++s) {
        meter.PollConnect();
        clock.Pass(1);
    }
    EXPECT_TRUE(meter.IsConnected());
    EXPECT_EQ(meter.autoRetry, 0u);
}

// Nothing goes out in a new link's first two seconds: its first answer has the whole limit from
// the first request, so a few lost answers right after a reconnection do not drop the link.
TEST_F(RecordTest, ANewLinksFirstAnswerHasTheWholeLimitFromTheFirstRequest) {
    Connect();
    const int64_t made = meter.connectStart / 1000;
    clock.Set(made + 2);
    meter.Poll();
    ASSERT_EQ(Peer().SentOpcodes(), std::vector<int>{14});
    clock.Set(made + 2 + 5);
    EXPECT_EQ(meter.Poll() & EvStatus, 0u);
    EXPECT_TRUE(meter.IsConnected()) << "five seconds since the first request";
    Peer().Respond(14, 0, {0});
    clock.Pass(1);
    meter.Poll();
    EXPECT_TRUE(meter.IsConnected());
    EXPECT_EQ(meter.mode, 0);
}

// The quiet time is 2000 ms from the establishment, not whole seconds: a link made in the middle
// of a second sends its first request at the first poll at or after establishment + 2000 ms.
TEST_F(RecordTest, TheFirstRequestGoesAtTwoThousandMillisecondsAfterTheEstablishment) {
    sockets.connectCompletes = false;
    meter.reconnect = 1;
    meter.PollConnect();
    clock.PassMilliseconds(1700);
    Peer().connectCompletes = true;
    ASSERT_EQ(meter.PollConnect(), 1);
    const int64_t established = clock.Milliseconds();
    ASSERT_EQ(meter.connectStart, established);
    for (int64_t elapsed : {100, 1000, 1900, 1999}) {
        clock.PassMilliseconds(established + elapsed - clock.Milliseconds());
        meter.Poll();
        EXPECT_TRUE(Peer().sent.empty()) << elapsed << " ms after the establishment";
    }
    clock.PassMilliseconds(1);
    meter.Poll();
    EXPECT_EQ(Peer().SentOpcodes(), std::vector<int>{14});
}

// A stopped meter is asked only now and then (the keep-alive every 5 s and a little): answered
// each time, it stays connected however long the pauses between its answers.
TEST_F(RecordTest, AMeterAskedOnlyNowAndThenStaysConnected) {
    ConnectAndLearn(0);
    meter.fetched.fill(0xFF);  // the mirror is complete once the read under way is answered
    Peer().Respond(7, 0, BlockFields(meter.inFlight.address, std::vector<uint8_t>(meter.inFlight.length, 0)));
    meter.Poll();
    ASSERT_EQ(meter.inFlight.opcode, 0);
    for (int k = 0; k < 20; ++k) {
        clock.Pass(6);
        EXPECT_EQ(meter.Poll() & EvStatus, 0u) << k;
        meter.requestFlags |= ReqKeepAlive;
        meter.Poll();
        ASSERT_EQ(LastSentOpcode(), 21) << k;
        Peer().Respond(21, 0, {});
        meter.Poll();
        ASSERT_TRUE(meter.IsConnected()) << k;
    }
}

TEST_F(RecordTest, ModeZeroOnAFreshConnectionAsksHeaderAndName) {
    Connect();
    meter.updateFlags = UpdCheckFlash;
    meter.requestFlags = 0;
    clock.Pass(2);
    meter.Poll();  // GetMode
    Peer().Respond(14, 0, {0});
    EXPECT_EQ(meter.Poll() & 0xFFFF, 0x100Eu);
    EXPECT_EQ(meter.requestFlags & ReqAfterConnect, ReqAfterConnect);
    EXPECT_EQ(meter.updateFlags, 0u);
}

TEST_F(RecordTest, OneRequestPerSecondOfSilence) {
    Connect();
    clock.Pass(2);
    meter.Poll();
    meter.Poll();
    meter.Poll();
    EXPECT_EQ(Peer().SentOpcodes(), std::vector<int>{14}) << "no answer: nothing more within the second";
    PollNextSecond();
    EXPECT_EQ(Peer().SentOpcodes(), (std::vector<int>{14, 14}));
}

TEST_F(RecordTest, NonZeroStatusChangesNothingAndIsRepeatedASecondLater) {
    ConnectAndLearn(1);
    meter.Stop();
    PollNextSecond();
    ASSERT_EQ(LastSentOpcode(), 3);
    Peer().Respond(3, 1);
    const uint32_t events = meter.Poll();
    EXPECT_EQ(events, 3u) << "only the opcode is reported";
    EXPECT_TRUE(meter.requestFlags & ReqStop);
    meter.Poll();
    EXPECT_EQ(Peer().SentOpcodes(), std::vector<int>{3}) << "a refused request waits a second";
    PollNextSecond();
    EXPECT_EQ(Peer().SentOpcodes(), (std::vector<int>{3, 3}));
}

TEST_F(RecordTest, IdlenessLimits) {
    struct Case {
        int32_t mode;
        uint32_t updateFlags;
        int64_t limit;
    } cases[] = {{0, 0, 5}, {1, 0, 20}, {0, UpdEnter, 20}};
    for (const auto& c : cases) {
        meter.Close();
        Connect();
        meter.mode = c.mode;
        meter.updateFlags = c.updateFlags;
        meter.versionMajor = meter.versionMinor = 0;
        Peer().writable = false;  // nothing goes out, nothing comes back
        const int64_t last = meter.lastActivity / 1000;
        clock.Set(last + c.limit);
        meter.Poll();
        EXPECT_TRUE(meter.IsConnected()) << c.limit;
        clock.Set(last + c.limit + 1);
        EXPECT_EQ(meter.Poll() & EvStatus, EvStatus);
        EXPECT_FALSE(meter.IsConnected());
        EXPECT_EQ(meter.reconnect, 1u) << "an idle link is reconnected by itself";
        EXPECT_EQ(meter.autoRetry, 1u) << "and retried like a lost one";
        EXPECT_EQ(meter.updateFlags, c.updateFlags);
        meter.updateFlags = 0;
    }
}

// A send that finds the link idle (the exit flow sends outside the poll) closes it the same way.
TEST_F(RecordTest, AnIdleLinkFoundBySendingIsReconnectedToo) {
    ConnectAndLearn(0);
    Peer().writable = false;
    meter.requestFlags |= ReqKeepAlive;
    PollNextSecond();  // the keep-alive cannot go out: the meter owes a frame from now on
    clock.Pass(6);
    EXPECT_EQ(meter.SendFrame(EncodeFixed(Op::StopMeasurement)), 0);
    EXPECT_FALSE(meter.IsConnected());
    EXPECT_EQ(meter.reconnect, 1u);
    EXPECT_EQ(meter.autoRetry, 1u);
}

TEST_F(RecordTest, LostLinkAsksForReconnect) {
    ConnectAndLearn(0);
    Peer().peerClosed = true;
    EXPECT_EQ(meter.Poll(), EvStatus);
    EXPECT_FALSE(meter.IsConnected());
    EXPECT_EQ(meter.reconnect, 1u);
    EXPECT_EQ(meter.image[0], 0x5A) << "the mirror survives a close";
}

TEST_F(RecordTest, FailedSendClosesAndAsksForReconnect) {
    ConnectAndLearn(0);
    meter.requestFlags |= ReqKeepAlive;
    Peer().sendResult = -1;
    PollNextSecond();
    EXPECT_FALSE(meter.IsConnected());
    EXPECT_EQ(meter.reconnect, 1u);
}

TEST_F(RecordTest, SampleRingWrapsAndRejectsRepeatedStamps) {
    ConnectAndLearn(1);
    const auto respond = [&](int i, uint32_t raw) {
        auto fields = Cat({Le(0xC80, 3), Le(0x186A0, 3), Le(raw, 3),
                           {static_cast<uint8_t>(i % 60), static_cast<uint8_t>(i / 60 % 60), 12, 1, 2, 26}});
        meter.inFlight = {8};  // each an answer to its GetRealTime
        Peer().Respond(8, 0, fields);
        meter.Poll();
    };
    for (int i = 0; i < 600; ++i) respond(i, 20);
    EXPECT_EQ(meter.sampleCount, 600);
    EXPECT_EQ(meter.sampleHead, 0);
    respond(599, 40);  // same stamp as the newest: rejected
    EXPECT_EQ(meter.power, 100);
    EXPECT_EQ(meter.sampleHead, 0);
    respond(600, 40);
    respond(601, 40);
    EXPECT_EQ(meter.sampleCount, 600);
    EXPECT_EQ(meter.sampleHead, 2);
    EXPECT_EQ(meter.power, 200);
    EXPECT_EQ(meter.samples[meter.sampleHead][0], 2) << "the oldest sample is at sampleHead";
}

TEST_F(RecordTest, StartStopAndEraseSendTheirSequences) {
    struct Case {
        void (CTessun::*operation)();
        uint32_t flags;
        std::vector<int> opcodes;
    } cases[] = {
        {&CTessun::StartWithErase, 0x9C, {5, 1, 2, 7}},
        {&CTessun::Start, 0x98, {1, 2, 7}},
        {&CTessun::Stop, 0xA0, {3, 7}},
    };
    for (const auto& c : cases) {
        meter.Close();
        ConnectAndLearn(0);
        meter.requestFlags = 0;
        (meter.*c.operation)();
        EXPECT_EQ(meter.requestFlags, c.flags);
        EXPECT_EQ(meter.MeasurementState(), -1);
        PollNextSecond();
        for (int op : c.opcodes) {
            ASSERT_EQ(LastSentOpcode(), op);
            if (op == 7) break;
            Peer().Respond(static_cast<uint8_t>(op), 0);
            meter.Poll();
        }
        EXPECT_EQ(Peer().SentOpcodes(), c.opcodes);
    }
}

TEST_F(RecordTest, SetClockCarriesTheLocalTimeOfSending) {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    clock.Set(1767225600 - 6);
    ConnectAndLearn(0);
    clock.Set(1767225600 - 1);  // 2025-12-31 23:59:59 UTC = 2026-01-01 08:59:59 in Tokyo, a Thursday
    meter.Start();
    meter.Poll();
    const auto& f = Peer().sent.back();
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 3, f.end() - 1), (std::vector<uint8_t>{1, 59, 59, 8, 1, 1, 26, 4}));
}

TEST_F(RecordTest, NameWriteAndReadBack) {
    ConnectAndLearn(0);
    meter.SetName("台所");
    EXPECT_EQ(meter.requestFlags & 0x3000u, 0x3000u);
    PollNextSecond();
    const auto& write = Peer().sent.back();
    ASSERT_EQ(write.size(), 5u + 82 + 4);
    EXPECT_EQ(write[3], 12);
    EXPECT_EQ(std::vector<uint8_t>(write.begin() + 8, write.begin() + 14),
              (std::vector<uint8_t>{0xF0, 0x53, 0x40, 0x62, 0, 0}));
    Peer().Respond(12, 0);
    meter.Poll();
    EXPECT_EQ(Peer().sent.back(), BuildFrame(EncodeReadBlock(kNameAddress, 128).data(), 5));
    std::vector<uint8_t> area(128, 0);
    area[0] = 0xF0, area[1] = 0x53, area[2] = 0x40, area[3] = 0x62;
    Peer().Respond(7, 0, BlockFields(kNameAddress, area));
    EXPECT_TRUE(meter.Poll() & EvStatus);
    EXPECT_EQ(store.GetProfileString("0011223344AA", kKeyDeviceName, "?"), "台所");
    EXPECT_EQ(meter.Name(), "台所");
}

TEST_F(RecordTest, KeepAliveOnlyWhenNothingElseIsPending) {
    ConnectAndLearn(0);
    // Complete the ring fetch by marking the rings mirrored.
    std::fill(meter.fetched.begin() + 0x100, meter.fetched.begin() + 0x800, 0xFF);
    meter.requestFlags = ReqKeepAlive;
    PollNextSecond();
    EXPECT_EQ(LastSentOpcode(), 21);
    Peer().Respond(21, 0);
    EXPECT_EQ(meter.Poll(), 0x15u);
    EXPECT_EQ(meter.requestFlags, 0u);
}

TEST(Identity, AddressTextAndDefaultName) {
    LinkFixture f;
    EXPECT_EQ(f.meter.AddressText(), "0011223344AA");
    EXPECT_EQ(f.meter.Name(), "QUORVINE1(0011223344AA)");
    f.meter.SetName("");
    EXPECT_EQ(f.meter.Name(), "QUORVINE1(0011223344AA)");
}

TEST(CopyFrom, ADroppedCopyLeavesTheConnectionOpen) {
    LinkFixture f;
    f.Connect();
    auto socket = f.sockets.last;
    {
        CTessun copy(&f.ports);
        copy.CopyFrom(f.meter);
        EXPECT_EQ(copy.socket, f.meter.socket);
        EXPECT_TRUE(copy.IsConnected());
    }
    EXPECT_FALSE(socket->closed);
    EXPECT_TRUE(f.meter.IsConnected());
}

}  // namespace
}  // namespace tessun::test
