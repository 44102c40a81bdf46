// The update mode as a client drives it: restart into update mode, erase, pieces, end marker,
// finish and the restart into normal mode with the new version.
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/sim_fixture.h"

namespace tessun::simtest {
namespace {

// 22644 is 0x5874, which the finish command below sends low byte first as 0x74, 0x58. It is no
// multiple of 80, so the last piece is a short one.
constexpr uint32_t kSentLength = 22644;
// Reads 4 bytes of flash at 0x1F000, with address and length low byte first. That is directly
// behind the 0xF000 bytes of program space that start at 0x10000.
const std::vector<uint8_t> kReadMarker{18, 0x00, 0xF0, 0x01, 0x00, 0x04, 0x00};
// Erased flash reads as 0xFF, so this is the marker before a finished update.
const std::vector<uint8_t> kBlank{0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<uint8_t> kComplete{0x55, 0xAA, 0x55, 0xAA};

// The fixed seed gives the same bytes on each call, so a failure can be repeated.
std::vector<uint8_t> Image() {
    std::mt19937 random(7);
    std::vector<uint8_t> image(kSentLength);
    for (auto& b : image) b = static_cast<uint8_t>(random());
    return image;
}

class UpdateModeTest : public MeterLinkTest {
protected:
    // The meter restarted: the link is gone, and a new one is served once the restart is over.
    void ExpectRestartAndReconnect() {
        client_->ReadChunks(2);
        ASSERT_TRUE(client_->PeerClosed()) << "a restart drops the link";
        EXPECT_FALSE(client_->Connect()) << "a restarting meter takes no link at once";
        // No second Connect follows: the link has to be up by itself once the restart time has
        // passed.
        Advance(sim::kRestartSeconds);
        ASSERT_TRUE(server_->Connected());
    }

    std::vector<uint8_t> Marker() {
        const auto a = Do(kReadMarker);
        // The answer is command, status, 4 bytes of address, 2 of length and 4 of marker. Any
        // other size returns an empty vector, which equals neither kBlank nor kComplete, so the
        // caller's check fails.
        if (a.size() != 12) return {};
        EXPECT_EQ(Le(a, 2, 4), 0x1F000u);
        EXPECT_EQ(Le(a, 6, 2), 4u);
        return {a.begin() + 8, a.end()};
    }

    // Cuts the image into pieces of 80 bytes: 283 full ones and a last one of 4 bytes at offset
    // 22640. A skipOffset that is a multiple of 80 leaves that piece out; the default matches
    // none.
    void SendPieces(const std::vector<uint8_t>& image, uint32_t skipOffset = UINT32_MAX) {
        for (uint32_t offset = 0; offset < image.size(); offset += 80) {
            const uint32_t n = std::min<uint32_t>(80, static_cast<uint32_t>(image.size()) - offset);
            if (offset == skipOffset) continue;
            // The offset counts from the start of the program space, not of the flash, which is
            // why two bytes are enough.
            std::vector<uint8_t> piece{10, uint8_t(offset), uint8_t(offset >> 8), uint8_t(n), 0};
            piece.insert(piece.end(), image.begin() + offset, image.begin() + offset + n);
            Do(piece);
        }
    }

    // EnterUpdateMode and straight out again with LeaveUpdateMode, writing nothing.
    void RestartThroughUpdateMode() {
        Do({13});
        ExpectRestartAndReconnect();
        EXPECT_EQ(Marker(), kComplete);
        Do({15});
        ExpectRestartAndReconnect();
    }

    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t length) {
        std::vector<uint8_t> out;
        // Reads at most 128 bytes at a time; the last read is cut to what is left, 116 bytes for
        // the whole image.
        for (uint32_t a = address; a < address + length; a += 128) {
            const uint32_t n = std::min<uint32_t>(128, address + length - a);
            const auto r = Do({18, uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), uint8_t(n), 0});
            // Skips the 8 bytes of command, status, address and length in front of the data.
            out.insert(out.end(), r.begin() + 8, r.end());
        }
        return out;
    }
};

TEST_F(UpdateModeTest, FromEraseToACompleteMarkerAndBackToNormalMode) {
    sim::MeterConfig config;
    config.historyDays = 2;
    config.name = "居間";
    Open(config);
    EXPECT_EQ(Do({14}), (std::vector<uint8_t>{14, 0, 0}));
    EXPECT_EQ(Do({11}), (std::vector<uint8_t>{11, 0, 0x00, 0x01}));
    const auto name = Read(0x7F00, 128);
    Do({13});
    ExpectRestartAndReconnect();

    EXPECT_EQ(Do({14}), (std::vector<uint8_t>{14, 0, 1}));
    EXPECT_EQ(Ask({7, 0, 0, 128, 0}), (std::vector<uint8_t>{7, 2})) << "no memory reads in update mode";
    EXPECT_EQ(Marker(), kComplete) << "the installed program";
    // Erases the program space at 0x10000, and the marker goes blank with it.
    Do({17, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(Marker(), kBlank);
    const auto image = Image();
    SendPieces(image);
    EXPECT_EQ(Marker(), kBlank) << "no marker before the finish";
    // The finish command carries the image length, and only after it does the marker become
    // complete.
    Do({16, 0x74, 0x58});
    EXPECT_EQ(Marker(), kComplete);
    EXPECT_EQ(ReadFlash(0x10000, kSentLength), image);
    // The other 38796 bytes up to the marker must still be erased, so no piece was written past
    // the end of the image.
    EXPECT_EQ(ReadFlash(0x10000 + kSentLength, 0xF000 - kSentLength),
              std::vector<uint8_t>(0xF000 - kSentLength, 0xFF));

    Do({15});
    ExpectRestartAndReconnect();
    EXPECT_EQ(Do({14}), (std::vector<uint8_t>{14, 0, 0}));
    EXPECT_EQ(Do({11}), (std::vector<uint8_t>{11, 0, 0x01, 0x01})) << "the new version";
    const auto header = Header();
    EXPECT_EQ(RingAt(header, kMinuteDescriptor).count, 0u) << "the power data is gone";
    EXPECT_EQ(header[0x45], 0);
    EXPECT_EQ(Read(0x7F00, 128), name) << "the name stays";
}

TEST_F(UpdateModeTest, MarkerStaysBlankUntilEveryPieceArrived) {
    sim::MeterConfig config;
    config.updateMode = true;
    Open(config);
    EXPECT_EQ(Marker(), kBlank);
    Do({17, 0x00, 0x00, 0x01, 0x00});
    const auto image = Image();
    // Leaves out the piece at offset 8000, so the finish that follows meets a gap and must not
    // complete the marker.
    SendPieces(image, 80 * 100);
    Do({16, 0x74, 0x58});
    EXPECT_EQ(Marker(), kBlank);

    Do({15});
    ExpectRestartAndReconnect();
    EXPECT_EQ(Do({14}), (std::vector<uint8_t>{14, 0, 1})) << "without a program the loader comes back";
    // The version is still 1.00, as nothing was installed.
    EXPECT_EQ(Do({11}), (std::vector<uint8_t>{11, 0, 0x00, 0x01}));

    SendPieces(image);  // again, without an erase: the same bytes stay
    Do({16, 0x74, 0x58});
    EXPECT_EQ(Marker(), kComplete);
    EXPECT_EQ(ReadFlash(0x10000, kSentLength), image);
}

TEST_F(UpdateModeTest, LeavingWithoutANewImageComesBackUnchanged) {
    sim::MeterConfig config;
    config.historyDays = 2;
    config.name = "居間";
    Open(config);
    // Compared with the memory after the round trip; installing an image would have emptied the
    // power data.
    const auto memory = model_->Memory();
    RestartThroughUpdateMode();
    EXPECT_EQ(Do({14}), (std::vector<uint8_t>{14, 0, 0}));
    EXPECT_EQ(Do({11}), (std::vector<uint8_t>{11, 0, 0x00, 0x01})) << "the old version";
    EXPECT_EQ(model_->Memory(), memory) << "the power data stays";
}

TEST_F(UpdateModeTest, AnUpdateIsInstalledOnceOnly) {
    sim::MeterConfig config;
    config.updateMode = true;
    Open(config);
    Do({17, 0x00, 0x00, 0x01, 0x00});
    SendPieces(Image());
    Do({16, 0x74, 0x58});
    Do({15});
    ExpectRestartAndReconnect();
    EXPECT_EQ(Do({11}), (std::vector<uint8_t>{11, 0, 0x01, 0x01}));
    // Measures for two minutes after the first installation, so the minute ring holds data that a
    // second installation would wipe.
    Do({2, 30});
    Advance(120);
    Do({3});
    const auto memory = model_->Memory();
    ASSERT_GT(RingAt(Header(), kMinuteDescriptor).count, 0u);
    // The marker is still complete at this point, so a complete marker alone must not trigger
    // another installation.
    RestartThroughUpdateMode();
    EXPECT_EQ(Do({11}), (std::vector<uint8_t>{11, 0, 0x01, 0x01}));
    EXPECT_EQ(model_->Memory(), memory) << "nothing new was installed";
}

TEST_F(UpdateModeTest, EnterUpdateModeStopsAMeasurement) {
    sim::MeterConfig config;
    config.measuring = true;
    Open(config);
    Do({13});
    ExpectRestartAndReconnect();
    // Looked up in the model after the restart, so the measurement must not merely pause during
    // the restart.
    EXPECT_FALSE(model_->Measuring());
}

}  // namespace
}  // namespace tessun::simtest
