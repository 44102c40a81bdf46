// Every request of the command set gets one well-formed answer frame; refusals carry the status.
#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace tessun::simtest {
namespace {

// Sends requests to a simulated meter over a socket and checks the frames that come back. Two
// tables drive it: each case opens a fresh meter in normal or update mode, and its request must
// either be accepted with status 0 and a payload of known length, or be refused with its status
// while the memory stays as it was. The tests after them cover damaged and cut frames, a second
// client and an idle link.
struct CommandCase {
    const char* name;
    bool updateMode;
    std::vector<uint8_t> request;
    size_t answerLength;  // payload bytes, opcode and status included
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandTable : public MeterLinkTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, AnswersInOneFrameWithGoodChecksum) {
    const CommandCase& c = GetParam();
    sim::MeterConfig config;
    config.historyDays = 1;
    config.updateMode = c.updateMode;
    Open(config);
    client_->SendPayload(c.request);
    const auto chunks = client_->ReadChunks(3);
    // A chunk is what one read brought, so a count of one means the answer came in a single read
    // and nothing followed it within the three steps.
    ASSERT_EQ(chunks.size(), 1u);
    const auto payload = WholeFramePayload(chunks[0]);
    ASSERT_TRUE(payload) << "not one frame with a good checksum";
    EXPECT_EQ((*payload)[0], c.request[0]);
    EXPECT_EQ((*payload)[1], 0) << "status";
    EXPECT_EQ(payload->size(), c.answerLength);
}

// Addresses go low byte first: 0x00, 0x7F is 0x7F00. A block answer is opcode, status, address and
// length, 1 + 1 + 2 + 2 = 6 bytes, then the data. The 17 bytes of GetRealTime are opcode and
// status, three readings of three bytes and a six-byte time stamp.
INSTANTIATE_TEST_SUITE_P(
    EveryRequest, CommandTable,
    ::testing::Values(
        CommandCase{"SetClock", false, {1, 0, 30, 12, 10, 6, 25, 2}, 2},
        CommandCase{"StartMeasurement", false, {2, 30}, 2},
        CommandCase{"StopMeasurement", false, {3}, 2},
        CommandCase{"EraseData", false, {5}, 2},
        CommandCase{"ReadBlockHeader", false, {7, 0, 0, 128, 0}, 6 + 128},
        CommandCase{"ReadBlockName", false, {7, 0x00, 0x7F, 128, 0}, 6 + 128},
        CommandCase{"GetRealTime", false, {8}, 17},
        CommandCase{"GetVersion", false, {11}, 4},
        CommandCase{"WriteBlockName", false, {12, 0x00, 0x7F, 4, 0, 'A', 0, 0, 0}, 2},
        CommandCase{"EnterUpdateMode", false, {13}, 2},
        CommandCase{"GetMode", false, {14}, 3},
        CommandCase{"KeepAlive", false, {21, 20}, 2},
        CommandCase{"GetModeInUpdate", true, {14}, 3},
        CommandCase{"GetVersionInUpdate", true, {11}, 4},
        CommandCase{"EraseFirmware", true, {17, 0x00, 0x00, 0x01, 0x00}, 2},
        CommandCase{"ReadFlash", true, {18, 0x00, 0xF0, 0x01, 0x00, 0x04, 0x00}, 8 + 4},
        CommandCase{"WriteFirmwareBlock", true, {10, 0, 0, 4, 0, 1, 2, 3, 4}, 2},
        CommandCase{"FinishFirmware", true, {16, 0x74, 0x58}, 2},
        CommandCase{"LeaveUpdateMode", true, {15}, 2},
        CommandCase{"KeepAliveInUpdate", true, {21, 20}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    bool updateMode;
    std::vector<uint8_t> request;
    uint8_t status;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public MeterLinkTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerOpcodeAndStatusOnly) {
    const RefusalCase& c = GetParam();
    sim::MeterConfig config;
    config.updateMode = c.updateMode;
    Open(config);
    // Taken after Open, and the test does not move the clock, so a difference at the end can come
    // only from the refused request.
    const auto before = model_->Memory();
    const auto answer = Ask(c.request);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[1], c.status);
    EXPECT_EQ(model_->Memory(), before);
}

// Status 1 answers unusable arguments, 2 a request that the current mode does not take, 3 an
// unknown opcode. ReadBlockPastEnd sits right on the edge: 0x7F81 + 128 = 0x8001, one byte beyond
// the 0x8000 bytes of memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"ReadBlockEmpty", false, {7, 0, 0, 0, 0}, 1},
        RefusalCase{"ReadBlockTooLong", false, {7, 0, 0, 129, 0}, 1},
        RefusalCase{"ReadBlockPastEnd", false, {7, 0x81, 0x7F, 128, 0}, 1},
        RefusalCase{"ReadBlockShort", false, {7, 0, 0}, 1},
        RefusalCase{"WriteHeader", false, {12, 0, 0, 2, 0, 0, 0}, 1},
        RefusalCase{"WriteRing", false, {12, 0x80, 0x00, 2, 0, 0, 0}, 1},
        RefusalCase{"WriteClaimsMoreThanSent", false, {12, 0x00, 0x7F, 8, 0, 1, 2}, 1},
        RefusalCase{"SetClockFebruary30", false, {1, 0, 0, 0, 30, 2, 25, 0}, 1},
        RefusalCase{"SetClockMonth13", false, {1, 0, 0, 0, 1, 13, 25, 0}, 1},
        RefusalCase{"SetClockShort", false, {1, 0, 0, 0}, 1},
        RefusalCase{"FirmwareBlockInNormalMode", false, {10, 0, 0, 1, 0, 9}, 2},
        RefusalCase{"EraseFirmwareInNormalMode", false, {17, 0, 0, 1, 0}, 2},
        RefusalCase{"ReadFlashInNormalMode", false, {18, 0x00, 0xF0, 0x01, 0x00, 4, 0}, 2},
        RefusalCase{"FinishInNormalMode", false, {16, 0x74, 0x58}, 2},
        RefusalCase{"LeaveInNormalMode", false, {15}, 2},
        RefusalCase{"ReadBlockInUpdateMode", true, {7, 0, 0, 128, 0}, 2},
        RefusalCase{"StartInUpdateMode", true, {2, 30}, 2},
        RefusalCase{"RealTimeInUpdateMode", true, {8}, 2},
        RefusalCase{"EnterInUpdateMode", true, {13}, 2},
        RefusalCase{"EraseFirmwareOtherSize", true, {17, 0, 0, 2, 0}, 1},
        RefusalCase{"ReadFlashOutsideArea", true, {18, 0, 0, 0, 0, 4, 0}, 1},
        RefusalCase{"FirmwareBlockOverMarker", true, {10, 0x00, 0x80, 1, 0, 9}, 1},
        RefusalCase{"FinishZeroLength", true, {16, 0, 0}, 1},
        RefusalCase{"Unknown4", false, {4}, 3},
        RefusalCase{"Unknown6", false, {6}, 3},
        RefusalCase{"Unknown9", false, {9}, 3},
        RefusalCase{"Unknown19", false, {19}, 3},
        RefusalCase{"Unknown20", false, {20}, 3},
        RefusalCase{"Unknown22", false, {22}, 3},
        RefusalCase{"Unknown255InUpdate", true, {255}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterLinkTest, SkipsBadFramesAndAnswersTheNextGoodOne) {
    Open();
    std::vector<uint8_t> bytes{0x00, 0x13, 0xAA};           // noise, a lone start byte
    auto broken = Frame({11});
    // The checksum is the last byte of a frame, so flipping one bit there makes it wrong. An
    // answer to this request would show up as opcode 11 in the chunks below.
    broken.back() ^= 1;                                      // a request with a bad checksum
    bytes.insert(bytes.end(), broken.begin(), broken.end());
    const auto good = Frame({14});
    bytes.insert(bytes.end(), good.begin(), good.end());
    client_->SendRaw(bytes);
    const auto chunks = client_->ReadChunks(3);
    ASSERT_EQ(chunks.size(), 1u);
    const auto payload = WholeFramePayload(chunks[0]);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, (std::vector<uint8_t>{14, 0, 0}));
}

TEST_F(MeterLinkTest, AnswersARequestThatArrivesInPieces) {
    Open();
    const auto frame = Frame({7, 0, 0, 128, 0});
    // The frame has nine bytes. The first four must stay buffered without an answer until the
    // other five complete them.
    client_->SendRaw({frame.begin(), frame.begin() + 4});
    EXPECT_TRUE(client_->ReadChunks(2).empty());
    client_->SendRaw({frame.begin() + 4, frame.end()});
    const auto chunks = client_->ReadChunks(2);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(WholeFramePayload(chunks[0]));
}

TEST_F(MeterLinkTest, ServesOneLinkAtATime) {
    Open();
    FrameClient second(*server_);
    EXPECT_FALSE(second.Connect());
    // PeerClosed changes when a read finds the end of the link, so the refused client has to read
    // first.
    second.ReadChunks(2);
    EXPECT_TRUE(second.PeerClosed());
    EXPECT_EQ(Ask({14}).size(), 3u);
    client_->Disconnect();
    // The server needs this Step to notice the hang-up before the third client connects.
    server_->Step();
    FrameClient third(*server_);
    ASSERT_TRUE(third.Connect());
    EXPECT_TRUE(third.Exchange({14}).has_value());
}

TEST_F(MeterLinkTest, KeepAliveSupervisesTheLink) {
    Open();
    Do({21, 20});
    // Six rounds of five seconds make 30, more than the 20 seconds the request asks for, so the
    // link survives because each request starts the time again.
    for (int k = 0; k < 6; ++k) {
        Advance(5);
        Do({21, 20});
    }
    EXPECT_FALSE(client_->PeerClosed());
    Advance(20);
    EXPECT_FALSE(client_->PeerClosed());
    // Exactly 20 idle seconds are still allowed; the link falls at 21. A close would show only in
    // a read, and this one does not move the clock.
    client_->ReadChunks(1);
    EXPECT_FALSE(client_->PeerClosed());
    Advance(1);
    client_->ReadChunks(1);
    EXPECT_TRUE(client_->PeerClosed());
}

}  // namespace
}  // namespace tessun::simtest
