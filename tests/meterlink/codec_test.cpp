/*
 * Checks the meter protocol's bytes in both directions, without a socket or a clock. Requests are
 * encoded into payloads, wrapped in frames and compared with bytes written out by hand; a request
 * that may not be sent comes back as an empty payload. On the way in, FrameAssembler collects
 * stream bytes, and its user copies a complete payload out before consuming the frame. The
 * decoders then take such a payload, opcode and status first, and turn it into values or reject
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "meterlink/frame.h"
#include "meterlink/protocol.h"

namespace tessun {
namespace {

// The length comes from the payload's own count, because its byte array goes on beyond the bytes
// in use.
std::vector<uint8_t> FrameOf(const Payload& p) { return BuildFrame(p.data(), p.length); }

TEST(Crc8, CheckValue) {
    // These nine digits are the customary check input for CRCs; the ending zero is left out.
    const char* text = "123456789";
    EXPECT_EQ(Crc8(reinterpret_cast<const uint8_t*>(text), 9), 0x2A);
}

TEST(Requests, WorkedFrames) {
    // The frames are literals because other tests build theirs with BuildFrame and would not
    // notice a mistake in it. Reading 128 bytes at 0 has the payload 07 00 00 80 00, so the length
    // field is 05 00; the checksum F5 ends the frame.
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
    // A block read needs an address and a length, so it has no fixed payload.
    EXPECT_TRUE(EncodeFixed(Op::ReadBlock).Empty());
}

TEST(Requests, SetClockFromLocalFields) {
    std::tm t{};
    // tm counts months from 0 and years from 1900, so month 8 goes out as 9 and year 126 as 26.
    t.tm_sec = 5, t.tm_min = 6, t.tm_hour = 7, t.tm_mday = 8, t.tm_mon = 8, t.tm_year = 2026 - 1900, t.tm_wday = 2;
    const Payload p = EncodeSetClock(t);
    EXPECT_EQ(std::vector<uint8_t>(p.data(), p.data() + p.length), (std::vector<uint8_t>{1, 5, 6, 7, 8, 9, 26, 2}));
}

// A block has 1 to 128 bytes and must end at or below 0x8000: 0x7F80 + 128 just fits, 0x7F81 + 128
// is one byte too far. Reads and normal-mode writes share these limits.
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
    // Opcode, two address bytes, two length bytes and three data bytes make 8.
    EXPECT_EQ(update.length, 8u);
    EXPECT_EQ(update.bytes[8], 0);  // data area beyond L stays zero
}

struct AssemblerTest : ::testing::Test {
    FrameAssembler assembler;
    static std::vector<uint8_t> BlockFrame() {
        std::vector<uint8_t> payload{7, 0, 0x00, 0x10, 128, 0};
        // Multiples of 7 do not repeat within 128 steps modulo 256, so a lost or misplaced byte
        // shows in the comparison. With the six bytes before them the payload has 134 bytes and
        // the frame 138.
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

// Four bytes would be a whole frame if a payload length of 0 were allowed.
TEST_F(AssemblerTest, ZeroLengthNeverCompletes) {
    const uint8_t zero[] = {0xAA, 0x00, 0x00, 0x00};
    EXPECT_FALSE(assembler.Feed(zero, 4));
}

TEST_F(AssemblerTest, ClearEmptiesTheBuffer) {
    const auto frame = BlockFrame();
    EXPECT_FALSE(Feed({frame.begin(), frame.begin() + 50}));
    EXPECT_EQ(assembler.Length(), 50u);
    assembler.Clear();
    EXPECT_EQ(assembler.Length(), 0u);
    // The empty buffer holds 200 bytes, more than the largest block frame here but less than two.
    EXPECT_EQ(assembler.Room(), 200u);
}

// The receive path as the link drives it: the stream arrives in the given reads; each poll takes
// at most Room() bytes of the oldest read (the rest stays in the socket) and handles at most one
// complete frame. Returns the payloads handed over, in order.
std::vector<std::vector<uint8_t>> Assemble(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts) {
    std::deque<std::vector<uint8_t>> reads;
    size_t from = 0;
    // Cuts are ascending positions in the stream; the rest after the last one becomes the final
    // read.
    for (size_t cut : cuts) {
        reads.emplace_back(stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(cut));
        from = cut;
    }
    reads.emplace_back(stream.begin() + static_cast<long>(from), stream.end());
    FrameAssembler assembler;
    std::vector<std::vector<uint8_t>> payloads;
    // The loop also runs on when the reads are used up but a complete frame is still buffered. The
    // limit of 2000 polls ends a stalled assembler; the longest stream here, two block frames, has
    // 276 bytes.
    for (int poll = 0; poll < 2000 && (!reads.empty() || assembler.Complete()); ++poll) {
        if (!reads.empty() && assembler.Room() > 0) {
            std::vector<uint8_t>& read = reads.front();
            const size_t n = std::min(read.size(), assembler.Room());
            assembler.Feed(read.data(), n);
            read.erase(read.begin(), read.begin() + static_cast<long>(n));
            if (read.empty()) reads.pop_front();
        }
        if (assembler.Complete()) {
            // The payload is copied first, since after ConsumeFrame the assembler's Payload()
            // belongs to the next frame.
            payloads.emplace_back(assembler.Payload(), assembler.Payload() + assembler.PayloadLength());
            assembler.ConsumeFrame();
        }
    }
    return payloads;
}

std::vector<uint8_t> Framed(const std::vector<uint8_t>& payload) { return BuildFrame(payload.data(), payload.size()); }

TEST_F(AssemblerTest, AStreamCutAnywhereYieldsItsFramesInOrder) {
    const auto blockFrame = BlockFrame();
    const std::vector<uint8_t> block(blockFrame.begin() + 3, blockFrame.end() - 1);
    const std::vector<uint8_t> reading{8, 0, 0x80, 0x0C, 0, 0xA0, 0x86, 1, 0x14, 0, 0, 30, 20, 10, 31, 1, 14};
    const std::vector<uint8_t> piece{10, 0};
    const std::vector<uint8_t> version{11, 0, 0x00, 0x01};
    auto wrongChecksum = Framed({21, 0});
    wrongChecksum.back() ^= 0x5A;
    const std::vector<uint8_t> zeroLength{0xAA, 0x00, 0x00};
    // 201 bytes can never fit the 200-byte buffer, so waiting for the rest would block the stream
    // for good.
    const std::vector<uint8_t> tooLong{0xAA, 0xC5, 0x00};  // 197 + 4 bytes: larger than any frame
    const std::vector<uint8_t> noise{0x00, 0x55, 0x13};
    // This start claims 16 + 4 = 20 bytes, but in the case below only 3 + 8 + 3 = 14 are left in
    // the stream. The version frame behind it comes out only if the assembler does not wait for
    // the false start to fill up.
    const std::vector<uint8_t> wrongLength{0xAA, 0x10, 0x00};  // a start whose length reaches into the next frame
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        std::vector<Bytes> parts;
        std::vector<Bytes> payloads;
        int cutPoints;  // every way of cutting the stream at this many places
    };
    // In the second case 276 bytes meet a 200-byte buffer, so the end of the second block has to
    // wait until the first frame is consumed.
    const Case cases[] = {
        {"two frames", {Framed(block), Framed(piece)}, {block, piece}, 1},
        {"two full blocks, more than the buffer holds", {Framed(block), Framed(block)}, {block, block}, 1},
        {"three frames", {Framed(reading), Framed(piece), Framed(version)}, {reading, piece, version}, 2},
        {"three frames, a block among them", {Framed(piece), Framed(block), Framed(reading)}, {piece, block, reading}, 2},
        {"garbage before, between and after",
         {noise, zeroLength, Framed(reading), tooLong, noise, Framed(piece), zeroLength, wrongLength, Framed(version),
          noise},
         {reading, piece, version},
         2},
        {"a wrong checksum in the middle", {Framed(reading), wrongChecksum, Framed(version)}, {reading, version}, 2},
        {"a wrong checksum before a block", {wrongChecksum, Framed(block), Framed(piece)}, {block, piece}, 1},
    };
    for (const Case& c : cases) {
        Bytes stream;
        for (const Bytes& part : c.parts) stream.insert(stream.end(), part.begin(), part.end());
        EXPECT_EQ(Assemble(stream, {}), c.payloads) << c.what << ", in one read";
        std::vector<size_t> everyByte;
        for (size_t k = 1; k < stream.size(); ++k) everyByte.push_back(k);
        EXPECT_EQ(Assemble(stream, everyByte), c.payloads) << c.what << ", byte by byte";
        for (size_t first = 1; first < stream.size(); ++first) {
            // Two cuts grow with the square of the length: 165 bytes give 164 * 163 / 2 = 13366
            // pairs. The streams with one cut point include the longest.
            if (c.cutPoints == 1) {
                ASSERT_EQ(Assemble(stream, {first}), c.payloads) << c.what << ", cut at " << first;
                continue;
            }
            for (size_t second = first + 1; second < stream.size(); ++second)
                ASSERT_EQ(Assemble(stream, {first, second}), c.payloads) << c.what << ", cut at " << first << ", " << second;
        }
    }
}

TEST_F(AssemblerTest, ACompleteFrameInTheBufferIsHandedOverWithoutANewRead) {
    auto two = Framed({14, 0, 0});
    const auto second = Framed({11, 0, 0x00, 0x01});
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(Feed(two));
    EXPECT_EQ(assembler.Payload()[0], 14);
    // Consuming the first frame must leave the second one whole at the front, with no further
    // Feed.
    assembler.ConsumeFrame();
    ASSERT_TRUE(assembler.Complete());
    EXPECT_EQ(assembler.Payload()[0], 11);
    assembler.ConsumeFrame();
    EXPECT_EQ(assembler.Length(), 0u);
}

// The view gets a pointer into the vector. A temporary passed here lives until the end of the full
// expression, which covers the decoding call.
PayloadView View(const std::vector<uint8_t>& p) { return PayloadView(p.data(), p.size()); }

TEST(Responses, RealTimeConversions) {
    // current 0xC80, voltage 0x186A0, power 0x14, stamp 10:20:30 on 2014-01-31
    const std::vector<uint8_t> p{8, 0, 0x80, 0x0C, 0x00, 0xA0, 0x86, 0x01, 0x14, 0x00, 0x00, 30, 20, 10, 31, 1, 14};
    // Low bytes come first: current 0xC80 = 3200 / 128 = 25, voltage 0x186A0 = 100000 / 1000 =
    // 100, power 0x14 = 20 * 5 = 100. The sample holds the six stamp bytes first, then the three
    // raw power bytes.
    const auto r = DecodeRealTime(View(p));
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->current, 25.0);
    EXPECT_DOUBLE_EQ(r->voltage, 100.0);
    EXPECT_EQ(r->power, 100);
    EXPECT_EQ(r->sample, (std::array<uint8_t, 9>{30, 20, 10, 31, 1, 14, 0x14, 0, 0}));
}

TEST(Responses, InvalidPowerStoresZeroBytes) {
    const std::vector<uint8_t> p{8, 0, 1, 0, 0, 2, 0, 0, 0x00, 0x00, 0x80, 0, 0, 0, 1, 1, 14};
    // The power bytes 00 00 80 form 0x800000, which counts as no value: the reading is still
    // accepted, with power 0 and its sample bytes cleared.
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
        // One byte of a good reading changes at a time, so the rejection is due to that byte: a
        // status other than 0, or a second, minute, hour, day or month out of range.
        auto p = good;
        p[c.index] = c.value;
        EXPECT_FALSE(DecodeRealTime(View(p))) << c.index;
    }
    auto zeros = good;
    // Bytes 2 to 10 are current, voltage and power; all zero together, they are rejected even with
    // a valid stamp.
    std::fill(zeros.begin() + 2, zeros.begin() + 11, 0);
    EXPECT_FALSE(DecodeRealTime(View(zeros)));
}

TEST(Responses, BlockVersionModeFlash) {
    EXPECT_FALSE(DecodeBlock(View({7, 0, 0, 0, 0, 0})));
    // 0x7F81 + 0x80 is 0x8001, one past the end; the line before has length 0.
    EXPECT_FALSE(DecodeBlock(View({7, 0, 0x81, 0x7F, 0x80, 0})));
    const auto b = DecodeBlock(View({7, 0, 0x00, 0x7F, 4, 0, 1, 2}));  // short payload: missing bytes read 0
    ASSERT_TRUE(b);
    EXPECT_EQ(b->address, 0x7F00u);
    EXPECT_EQ(b->length, 4u);
    EXPECT_EQ(b->data[1], 2);
    EXPECT_EQ(b->data[2], 0);
    // The minor number comes first, so 00 01 is version 1.0.
    const VersionResponse v = DecodeVersion(View({11, 0, 0x00, 0x01}));
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(DecodeMode(View({14, 0, 1})), 1);
    // Unlike a block's, the flash address has four bytes: 00 F0 01 00 is 0x1F000. The length and
    // the marker follow.
    const FlashResponse f = DecodeFlash(View({18, 0, 0x00, 0xF0, 0x01, 0x00, 4, 0, 0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(f.address, kFlashMarkerAddress);
    EXPECT_EQ(f.length, 4u);
    EXPECT_EQ(f.marker, (std::array<uint8_t, 4>{0x55, 0xAA, 0x55, 0xAA}));
}

}  // namespace
}  // namespace tessun
