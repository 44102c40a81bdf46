#include <gtest/gtest.h>

#include <cstring>

#include "frame.h"
#include "protocol.h"

namespace tessun {
namespace {

std::vector<uint8_t> FrameOf(const Payload& p) { return BuildFrame(p.data(), p.length); }

TEST(Crc8, CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(Crc8(reinterpret_cast<const uint8_t*>(text), 9), 0x2A);
}

TEST(Requests, WorkedFrames) {
    struct Case {
        Payload payload;
        std::vector<uint8_t> frame;
    } cases[] = {
        {EncodeFixed(Op::GetRealTime), {0xAA, 0x01, 0x00, 0x08, 0xB3}},
        {EncodeReadBlock(0, 128), {0xAA, 0x05, 0x00, 0x07, 0x00, 0x00, 0x80, 0x00, 0xF5}},
        {EncodeFixed(Op::GetMode), {0xAA, 0x01, 0x00, 0x0E, 0xA7}},
        {EncodeFixed(Op::KeepAlive), {0xAA, 0x02, 0x00, 0x15, 0x14, 0x7A}},
    };
    for (const auto& c : cases) EXPECT_EQ(FrameOf(c.payload), c.frame);
}

TEST(Requests, FixedPayloads) {
    struct Case {
        Op op;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {Op::StartMeasurement, {2, 0x1E}},
        {Op::StopMeasurement, {3}},
        {Op::EraseData, {5}},
        {Op::GetVersion, {11}},
        {Op::EnterUpdateMode, {13}},
        {Op::LeaveUpdateMode, {15}},
        {Op::FinishFirmware, {16, 0x74, 0x58}},
        {Op::EraseFirmware, {17, 0, 0, 1, 0}},
        {Op::ReadFlash, {18, 0x00, 0xF0, 0x01, 0x00, 0x04, 0x00}},
    };
    for (const auto& c : cases) {
        const Payload p = EncodeFixed(c.op);
        EXPECT_EQ(std::vector<uint8_t>(p.data(), p.data() + p.length), c.bytes) << int(c.op);
    }
    EXPECT_TRUE(EncodeFixed(Op::ReadBlock).Empty());
}

TEST(Requests, SetClockFromLocalFields) {
    std::tm t{};
    t.tm_sec = 5, t.tm_min = 6, t.tm_hour = 7, t.tm_mday = 8, t.tm_mon = 8, t.tm_year = 2026 - 1900, t.tm_wday = 2;
    const Payload p = EncodeSetClock(t);
    EXPECT_EQ(std::vector<uint8_t>(p.data(), p.data() + p.length), (std::vector<uint8_t>{1, 5, 6, 7, 8, 9, 26, 2}));
}

TEST(Requests, BlockLimits) {
    struct Case {
        uint32_t address, length;
        bool sent;
    } cases[] = {{0x7F80, 128, true}, {0x7F81, 128, false}, {0, 129, false}, {0, 0, false}, {0x7FFF, 1, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(!EncodeReadBlock(c.address, c.length).Empty(), c.sent) << c.address << " " << c.length;
        uint8_t data[128] = {};
        EXPECT_EQ(!EncodeBlockWrite(false, c.address, c.length, data).Empty(), c.sent);
    }
}

TEST(Requests, BlockWriteOpcodeFollowsMode) {
    const uint8_t data[3] = {0xDE, 0xAD, 0xBE};
    const Payload normal = EncodeBlockWrite(false, 0x7F00, 3, data);
    const Payload update = EncodeBlockWrite(true, 0x1234, 3, data);
    EXPECT_EQ(std::vector<uint8_t>(normal.data(), normal.data() + normal.length),
              (std::vector<uint8_t>{12, 0x00, 0x7F, 3, 0, 0xDE, 0xAD, 0xBE}));
    EXPECT_EQ(update.bytes[0], 10);
    EXPECT_EQ(update.length, 8u);
    EXPECT_EQ(update.bytes[8], 0);  // data area beyond L stays zero
}

struct AssemblerTest : ::testing::Test {
    FrameAssembler assembler;
    static std::vector<uint8_t> BlockFrame() {
        std::vector<uint8_t> payload{7, 0, 0x00, 0x10, 128, 0};
        for (int i = 0; i < 128; ++i) payload.push_back(static_cast<uint8_t>(i * 7));
        return BuildFrame(payload.data(), payload.size());
    }
    bool Feed(const std::vector<uint8_t>& bytes) { return assembler.Feed(bytes.data(), bytes.size()); }
};

TEST_F(AssemblerTest, WholeFrameCompletes) {
    const auto frame = BlockFrame();
    ASSERT_TRUE(Feed(frame));
    EXPECT_EQ(assembler.PayloadLength(), 134u);
    EXPECT_EQ(0, std::memcmp(assembler.Payload(), frame.data() + 3, 134));
}

TEST_F(AssemblerTest, SplitFrameCompletesOnLastRead) {
    const auto frame = BlockFrame();
    EXPECT_FALSE(Feed({frame.begin(), frame.begin() + 103}));
    ASSERT_TRUE(Feed({frame.begin() + 103, frame.end()}));
    EXPECT_EQ(0, std::memcmp(assembler.Payload(), frame.data() + 3, 134));
}

TEST_F(AssemblerTest, ZeroLengthNeverCompletes) {
    const uint8_t zero[] = {0xAA, 0x00, 0x00, 0x00};
    EXPECT_FALSE(assembler.Feed(zero, 4));
}

TEST_F(AssemblerTest, TwoFramesInOneReadAreDroppedUntilAWholeFrameArrives) {
    auto two = BuildFrame(EncodeFixed(Op::GetMode).data(), 1);
    const auto second = BuildFrame(EncodeFixed(Op::GetVersion).data(), 1);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_FALSE(Feed(two));
    EXPECT_TRUE(Feed(second));
    EXPECT_EQ(assembler.Payload()[0], 11);
}

TEST_F(AssemblerTest, BadChecksumNeverCompletesAndOverflowIsDropped) {
    auto bad = BlockFrame();
    bad.back() ^= 1;
    EXPECT_FALSE(Feed(bad));
    EXPECT_EQ(assembler.Length(), bad.size());
    EXPECT_FALSE(Feed(std::vector<uint8_t>(100, 0x55)));  // 138 + 100 > 200: dropped
    EXPECT_EQ(assembler.Length(), bad.size());
    assembler.Clear();
    EXPECT_EQ(assembler.Length(), 0u);
}

PayloadView View(const std::vector<uint8_t>& p) { return PayloadView(p.data(), p.size()); }

TEST(Responses, RealTimeConversions) {
    // current 0xC80, voltage 0x186A0, power 0x14, stamp 10:20:30 on 2014-01-31
    const std::vector<uint8_t> p{8, 0, 0x80, 0x0C, 0x00, 0xA0, 0x86, 0x01, 0x14, 0x00, 0x00, 30, 20, 10, 31, 1, 14};
    const auto r = DecodeRealTime(View(p));
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->current, 25.0);
    EXPECT_DOUBLE_EQ(r->voltage, 100.0);
    EXPECT_EQ(r->power, 100);
    EXPECT_EQ(r->sample, (std::array<uint8_t, 9>{30, 20, 10, 31, 1, 14, 0x14, 0, 0}));
}

TEST(Responses, InvalidPowerStoresZeroBytes) {
    const std::vector<uint8_t> p{8, 0, 1, 0, 0, 2, 0, 0, 0x00, 0x00, 0x80, 0, 0, 0, 1, 1, 14};
    const auto r = DecodeRealTime(View(p));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->power, 0);
    EXPECT_EQ(r->sample[6] | r->sample[7] | r->sample[8], 0);
}

TEST(Responses, RealTimeRejections) {
    const std::vector<uint8_t> good{8, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 1, 1, 14};
    ASSERT_TRUE(DecodeRealTime(View(good)));
    struct Case {
        size_t index;
        uint8_t value;
    } cases[] = {{1, 1}, {11, 60}, {12, 60}, {13, 24}, {14, 0}, {14, 32}, {15, 0}, {15, 13}};
    for (const auto& c : cases) {
        auto p = good;
        p[c.index] = c.value;
        EXPECT_FALSE(DecodeRealTime(View(p))) << c.index;
    }
    auto zeros = good;
    std::fill(zeros.begin() + 2, zeros.begin() + 11, 0);
    EXPECT_FALSE(DecodeRealTime(View(zeros)));
}

TEST(Responses, BlockVersionModeFlash) {
    EXPECT_FALSE(DecodeBlock(View({7, 0, 0, 0, 0, 0})));
    EXPECT_FALSE(DecodeBlock(View({7, 0, 0x81, 0x7F, 0x80, 0})));
    const auto b = DecodeBlock(View({7, 0, 0x00, 0x7F, 4, 0, 1, 2}));  // short payload: missing bytes read 0
    ASSERT_TRUE(b);
    EXPECT_EQ(b->address, 0x7F00u);
    EXPECT_EQ(b->length, 4u);
    EXPECT_EQ(b->data[1], 2);
    EXPECT_EQ(b->data[2], 0);
    const VersionResponse v = DecodeVersion(View({11, 0, 0x00, 0x01}));
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(DecodeMode(View({14, 0, 1})), 1);
    const FlashResponse f = DecodeFlash(View({18, 0, 0x00, 0xF0, 0x01, 0x00, 4, 0, 0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(f.address, kFlashMarkerAddress);
    EXPECT_EQ(f.length, 4u);
    EXPECT_EQ(f.marker, (std::array<uint8_t, 4>{0x55, 0xAA, 0x55, 0xAA}));
}

}  // namespace
}  // namespace tessun
