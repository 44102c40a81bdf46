// The link under load: a client that floods the meter and reads nothing is held back within
// bounded buffers, and the pieces of a split answer keep their distance on a pacing clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "meterlink/frame.h"
#include "meterlink/protocol.h"
#include "sim/request_reader.h"
#include "tests/sim/sim_fixture.h"

namespace tessun::simtest {
namespace {

constexpr size_t kReadPerStep = 512;
constexpr size_t kBlockAnswer = 4 + 6 + 128;  // the frame that answers a 128-byte ReadBlock
// The longest answer, and one merged answer held in front of it.
constexpr size_t kOutputBound = 2 * (kMaxResponsePayload + kFrameOverhead);

TEST_F(MeterLinkTest, FloodingClientThatReadsNothingIsHeldBackWithinBoundedBuffers) {
    Open();
    ASSERT_TRUE(client_->Connect(4096));  // a small window: few unread answers wait on the client's side
    const auto request = Frame({7, 0, 0, 128, 0});  // 9 bytes that ask for kBlockAnswer
    std::vector<uint8_t> burst;  // 5.5 MB of answers, more than the kernel holds for one link
    for (int k = 0; k < 40000; ++k) burst.insert(burst.end(), request.begin(), request.end());

    size_t sent = 0;
    size_t maxInput = 0;
    size_t maxOutput = 0;
    int stalledSteps = 0;
    for (int step = 0; step < 20000 && stalledSteps < 50; ++step) {
        sent += client_->TrySendRaw(burst.data() + sent, burst.size() - sent);
        const size_t before = server_->Requests().size();
        server_->Step();
        const size_t taken = server_->Requests().size() - before;
        ASSERT_LE(taken, kReadPerStep / request.size() + 1) << "one bounded read a Step";
        maxInput = std::max(maxInput, server_->BufferedInput());
        maxOutput = std::max(maxOutput, server_->PendingOutput());
        stalledSteps = taken == 0 ? stalledSteps + 1 : 0;
    }
    ASSERT_EQ(stalledSteps, 50) << "the meter stops taking requests while its answers are not read";
    EXPECT_LT(server_->Requests().size(), sent / request.size());
    EXPECT_LE(maxInput, sim::RequestReader::kCapacity);
    EXPECT_LE(maxOutput, kOutputBound);

    // The client reads at last: every request it sent is answered, then the next good one.
    const size_t frames = (sent + request.size() - 1) / request.size();
    const size_t whole = frames * request.size();
    size_t received = 0;
    for (int step = 0; step < 100000 && received < frames * kBlockAnswer; ++step) {
        sent += client_->TrySendRaw(burst.data() + sent, whole - sent);
        server_->Step();
        received += client_->ReadAvailable().size();
        ASSERT_LE(server_->BufferedInput(), sim::RequestReader::kCapacity);
        ASSERT_LE(server_->PendingOutput(), kOutputBound);
    }
    EXPECT_EQ(received, frames * kBlockAnswer);
    EXPECT_EQ(server_->Requests().size(), frames);
    EXPECT_EQ(Ask({11}), (std::vector<uint8_t>{11, 0, 0x00, 0x01}));
}

TEST_F(MeterLinkTest, SplitPiecesKeepTheirDistanceOnThePacingClock) {
    sim::FaultPlan plan;
    plan.Script(sim::Fault::Split, 7, 1);
    Open({}, std::move(plan));
    test::TestClock pace(0);
    constexpr int64_t kGap = 150;
    constexpr int64_t kStep = 5;
    server_->PaceSplitPieces(pace, kGap);
    client_->SendPayload({7, 0, 0, 128, 0});
    client_->SendPayload({14});  // asked at once, answered only after the split answer is out

    std::vector<int64_t> arrivals;
    std::vector<uint8_t> bytes;
    for (int step = 0; step < 200; ++step) {
        pace.Pass(kStep);
        for (const auto& chunk : client_->ReadChunks(1)) {
            arrivals.push_back(pace.Now());
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
    }
    ASSERT_GE(arrivals.size(), 2u);
    ASSERT_EQ(bytes.size(), kBlockAnswer + 7);
    EXPECT_TRUE(WholeFramePayload({bytes.begin(), bytes.begin() + kBlockAnswer}));
    EXPECT_EQ(WholeFramePayload({bytes.begin() + kBlockAnswer, bytes.end()}), (std::vector<uint8_t>{14, 0, 0}));
    for (size_t k = 1; k < arrivals.size(); ++k) {
        EXPECT_GE(arrivals[k] - arrivals[k - 1], kGap) << "piece " << k;
        EXPECT_LE(arrivals[k] - arrivals[k - 1], kGap + kStep) << "piece " << k;
    }
}

}  // namespace
}  // namespace tessun::simtest
