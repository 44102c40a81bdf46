// Injected faults: each kind shows on the wire as it should, by script and by rate.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/sim/sim_fixture.h"

namespace tessun::simtest {
namespace {

using sim::Fault;

// Scripts faults into the meter's answers and checks what the client then sees on the socket and
// what became of the command in the model. AskRaw returns the reads as they came, while Ask
// insists on a whole answer and so shows that the link works again afterwards. FaultRates draws
// from a FaultPlan alone, with no meter, and the last tests make the server itself answer late or
// not at all. kModeAnswer is the undisturbed answer to opcode 14.
const std::vector<uint8_t> kModeAnswer{14, 0, 0};

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> all;
    for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
    return all;
}

class FaultsOnTheWire : public MeterLinkTest {
protected:
    // The 1 strikes the first request with this opcode, so the second gets its normal answer. The
    // meter starts out measuring, which lets a test see whether opcode 3 stopped it.
    void OpenWith(Fault fault, uint8_t opcode) {
        sim::FaultPlan plan;
        plan.Script(fault, opcode, 1);
        sim::MeterConfig config;
        config.measuring = true;
        Open(config, std::move(plan));
    }
    std::vector<std::vector<uint8_t>> AskRaw(const std::vector<uint8_t>& request) {
        client_->SendPayload(request);
        // Six steps leave room for a split answer, which comes in two to four pieces.
        return client_->ReadChunks(6);
    }
};

TEST_F(FaultsOnTheWire, DroppedAnswerNeverArrivesAndTheNextOneDoes) {
    OpenWith(Fault::Drop, 14);
    EXPECT_TRUE(AskRaw({14}).empty());
    EXPECT_EQ(Ask({14}), kModeAnswer);
}

TEST_F(FaultsOnTheWire, BadChecksumSpoilsOnlyTheChecksumByte) {
    OpenWith(Fault::BadChecksum, 14);
    const auto chunks = AskRaw({14});
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_FALSE(WholeFramePayload(chunks[0]));
    auto good = Frame(kModeAnswer);
    // std::equal takes no end for the chunk, so the lengths must match before the bytes are
    // compared.
    ASSERT_EQ(chunks[0].size(), good.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end() - 1, chunks[0].begin()));
    EXPECT_EQ(Ask({14}), kModeAnswer);
}

TEST_F(FaultsOnTheWire, SplitAnswerArrivesOverSeveralReads) {
    OpenWith(Fault::Split, 7);
    const auto chunks = AskRaw({7, 0, 0, 128, 0});
    ASSERT_GE(chunks.size(), 2u);
    for (const auto& c : chunks) EXPECT_FALSE(WholeFramePayload(c));
    const auto whole = WholeFramePayload(Concat(chunks));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 6u + 128);
}

TEST_F(FaultsOnTheWire, MergedAnswerComesInOneReadWithTheNext) {
    OpenWith(Fault::Merge, 14);
    EXPECT_TRUE(AskRaw({14}).empty());
    // The held answer goes out in front of the next one: 7 bytes for opcode 14 and 8 for opcode 11
    // arrive as one read of 15.
    const auto chunks = AskRaw({11});
    ASSERT_EQ(chunks.size(), 1u);
    auto expected = Frame(kModeAnswer);
    const auto second = Frame({11, 0, 0x00, 0x01});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(chunks[0], expected);
}

TEST_F(FaultsOnTheWire, SecondMergeInARowTakesTheHeldAnswerAlong) {
    sim::FaultPlan plan;
    plan.Script(Fault::Merge, 14, 1);
    plan.Script(Fault::Merge, 14, 2);
    Open({}, std::move(plan));
    EXPECT_TRUE(AskRaw({14}).empty());
    const auto chunks = AskRaw({14});
    ASSERT_EQ(chunks.size(), 1u) << "one answer is held at most";
    auto expected = Frame(kModeAnswer);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(chunks[0], expected);
}

TEST_F(FaultsOnTheWire, RefusedRequestIsNotCarriedOut) {
    OpenWith(Fault::Status, 3);
    // Status 4 comes back with nothing done, so the measurement stops only when asked again. A
    // dropped answer, by contrast, loses just the reply.
    EXPECT_EQ(Ask({3}), (std::vector<uint8_t>{3, 4}));
    EXPECT_TRUE(model_->Measuring());
    Do({3});
    EXPECT_FALSE(model_->Measuring());
}

TEST_F(FaultsOnTheWire, DroppedAnswerStillCarriesTheCommandOut) {
    OpenWith(Fault::Drop, 3);
    EXPECT_TRUE(AskRaw({3}).empty());
    EXPECT_FALSE(model_->Measuring());
}

TEST_F(FaultsOnTheWire, ClosedLinkLeavesTheMeterAsItWasAndTakesANewLink) {
    OpenWith(Fault::Close, 3);
    EXPECT_TRUE(AskRaw({3}).empty());
    EXPECT_TRUE(client_->PeerClosed());
    // The link is cut without the command being carried out, so a client that reconnects would
    // have to send it again.
    EXPECT_TRUE(model_->Measuring());
    ASSERT_TRUE(client_->Connect());
    EXPECT_EQ(Ask({14}), kModeAnswer);
}

TEST_F(FaultsOnTheWire, ScriptCountsTheOpcodesOccurrences) {
    sim::FaultPlan plan;
    plan.Script(Fault::Status, 14, 3);
    Open({}, std::move(plan));
    EXPECT_EQ(Ask({14}), kModeAnswer);
    // Occurrences are counted per opcode: this 11 does not count, and the third 14 is the one
    // refused.
    Ask({11});
    EXPECT_EQ(Ask({14}), kModeAnswer);
    EXPECT_EQ(Ask({14}), (std::vector<uint8_t>{14, 4}));
    EXPECT_EQ(Ask({14}), kModeAnswer);
}

TEST(FaultRates, StrikeAtAboutTheirRatesAndRepeatWithTheSeed) {
    const sim::FaultRates rates{0.05, 0.04, 0.03, 0.02, 0.01, 0.005};
    sim::FaultPlan a(rates, 42);
    sim::FaultPlan b(rates, 42);
    constexpr int kDraws = 40000;
    for (int k = 0; k < kDraws; ++k) ASSERT_EQ(a.Next(7), b.Next(7));
    const auto& struck = a.Struck();
    const std::pair<Fault, double> expected[] = {{Fault::Drop, 0.05},  {Fault::BadChecksum, 0.04},
                                                 {Fault::Split, 0.03}, {Fault::Merge, 0.02},
                                                 {Fault::Status, 0.01}, {Fault::Close, 0.005}};
    for (const auto& [fault, rate] : expected) {
        // The band is a fifth of the expected count: 2000 give or take 400 for Drop, 200 give or
        // take 40 for Close. Fixed seeds make the draws repeat from run to run.
        EXPECT_NEAR(struck[static_cast<size_t>(fault)], rate * kDraws, rate * kDraws * 0.2) << static_cast<int>(fault);
    }
    sim::FaultPlan c(rates, 43);
    int differences = 0;
    // A fresh plan with seed 42 is needed, because a and b are already 40000 draws into theirs.
    sim::FaultPlan d(rates, 42);
    for (int k = 0; k < 1000; ++k) differences += c.Next(7) != d.Next(7);
    EXPECT_GT(differences, 0);
}

TEST(FaultRates, SplitPiecesCoverTheAnswer) {
    sim::FaultPlan plan({}, 3);
    for (size_t length : {5u, 7u, 138u}) {
        for (int k = 0; k < 50; ++k) {
            const auto pieces = plan.SplitPieces(length);
            EXPECT_GE(pieces.size(), 2u);
            EXPECT_LE(pieces.size(), 4u);
            EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), size_t{0}), length);
            // Length 5 is the tight case, where four pieces leave a single byte to spare.
            for (size_t p : pieces) EXPECT_GT(p, 0u);
        }
    }
}

}  // namespace
}  // namespace tessun::simtest

namespace tessun::simtest {
namespace {

// A slow meter: the next answers are held back by the delay (Steps on a test's clock), one at a
// time, and the server says how long it may sleep before the held answer is due.
TEST_F(FaultsOnTheWire, DelayedAnswersComeLateOneByOne) {
    Open();
    // Two answers are held for four steps each, so twelve steps see both.
    server_->DelayAnswers(4, 2);
    client_->SendPayload({14});
    client_->SendPayload({11});
    const auto chunks = client_->ReadChunks(12);
    ASSERT_EQ(chunks.size(), 2u) << "two answers, each in a read of its own";
    EXPECT_EQ(WholeFramePayload(chunks[0]), kModeAnswer);
    EXPECT_EQ(WholeFramePayload(chunks[1]), (std::vector<uint8_t>{11, 0, 0, 1}));
    EXPECT_EQ(Ask({14}), kModeAnswer) << "the third comes at once";
}

// A hung meter keeps the link and takes requests, but answers none until it recovers.
TEST_F(FaultsOnTheWire, ASilentMeterAnswersNothingAndKeepsTheLink) {
    Open();
    server_->SetSilent(true);
    client_->SendPayload({14});
    EXPECT_TRUE(client_->ReadChunks(10).empty());
    EXPECT_FALSE(client_->PeerClosed());
    EXPECT_TRUE(server_->Connected());
    server_->SetSilent(false);
    EXPECT_EQ(Ask({14}), kModeAnswer);
}

TEST_F(FaultsOnTheWire, LinksGoSilentAfterTheirTime) {
    Open();
    server_->SilentAfter(3);
    EXPECT_EQ(Ask({14}), kModeAnswer);
    Advance(3);
    client_->SendPayload({14});
    EXPECT_TRUE(client_->ReadChunks(10).empty());
    client_->Disconnect();
    // The Step lets the server drop the old link before the new one asks. The silence belongs to
    // the old link and ends with it.
    server_->Step();
    ASSERT_TRUE(client_->Connect());
    EXPECT_EQ(Ask({14}), kModeAnswer) << "a new link is answered again";
}

// What an event-driven loop sleeps on: the listener while no link is open; the link's input
// while it waits for requests; the time until a held answer is due.
TEST_F(FaultsOnTheWire, TheWaitSetFollowsWhatTheServerWaitsFor) {
    Open();
    std::vector<pollfd> fds;
    // poll takes -1 as no time limit, and the server leaves it alone when nothing is timed.
    int timeout = -1;
    server_->AddWaits(fds, timeout);
    EXPECT_EQ(timeout, -1) << "nothing timed";
    ASSERT_EQ(fds.size(), 2u);
    EXPECT_EQ(fds[0].events, POLLIN);
    EXPECT_EQ(fds[1].events, POLLIN);

    server_->DelayAnswers(7, 1);
    client_->SendPayload({14});
    // Stops at the first Step that leaves the answer waiting, since each further Step would use up
    // some of the delay.
    for (int k = 0; k < 3 && server_->PendingOutput() == 0; ++k) server_->Step();
    ASSERT_GT(server_->PendingOutput(), 0u);
    fds.clear();
    timeout = -1;
    server_->AddWaits(fds, timeout);
    EXPECT_GT(timeout, 0);
    EXPECT_LE(timeout, 7);
    ASSERT_EQ(fds.size(), 2u);
    EXPECT_EQ(fds[1].events, 0) << "no reading while an answer waits; a hang-up still wakes";
}

}  // namespace
}  // namespace tessun::simtest
