#include <gtest/gtest.h>

#include <algorithm>

#include "tests/meterlink/fakes.h"

namespace tessun::test {
namespace {

constexpr std::array<uint8_t, 4> kTrailer{0x55, 0xAA, 0x55, 0xAA};

// A record connected to a scripted meter that answers every firmware request with status 0.
struct FirmwareTest : LinkFixture, ::testing::Test {
    int meterMode = 0;
    std::array<uint8_t, 4> marker{0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // offset, length
    std::vector<int> opcodes;

    FirmwareTest() {
        firmware.bytes.resize(61444);
        for (size_t i = 0; i < 0xF000; ++i) firmware.bytes[i] = static_cast<uint8_t>(i * 31 + 7);
        std::copy(kTrailer.begin(), kTrailer.end(), firmware.bytes.begin() + 0xF000);
        Connect();
        clock.Pass(2);
        meter.versionMajor = 1;
        meter.versionMinor = 0;
    }

    // Polls once a second for this many seconds, the meter answering every request.
    void PollAnswering(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            const size_t before = Peer().sent.size();
            meter.Poll();
            if (Peer().sent.size() > before) Answer();
            clock.Pass(1);
        }
    }

    // Answers the newest request as the meter would.
    void Answer() {
        const auto& f = Peer().sent.back();
        const uint8_t op = f[3];
        opcodes.push_back(op);
        switch (op) {
        case 14: Peer().Respond(14, 0, {static_cast<uint8_t>(meterMode)}); break;
        case 13: meterMode = 1; Peer().Respond(13, 0); break;
        case 15: meterMode = 0; Peer().Respond(15, 0); break;
        case 17: marker.fill(0xFF); Peer().Respond(17, 0); break;
        case 16: marker = {0x55, 0xAA, 0x55, 0xAA}; Peer().Respond(16, 0); break;
        case 18: Peer().Respond(18, 0, Cat({Le(0x1F000, 4), Le(4, 2), {marker.begin(), marker.end()}})); break;
        case 10: {
            const uint32_t a = f[4] | (f[5] << 8);
            const uint32_t l = f[6] | (f[7] << 8);
            EXPECT_TRUE(std::equal(f.begin() + 8, f.begin() + 8 + l, firmware.bytes.begin() + a));
            pieces.emplace_back(a, l);
            Peer().Respond(10, 0);
            break;
        }
        default: Peer().Respond(op, 0); break;
        }
    }

    // Polls, answering each request, until the meter is back in normal mode or the guard runs out.
    void RunUntilNormal(int guard = 2000) {
        size_t answered = Peer().sent.size();
        for (int i = 0; i < guard; ++i) {
            meter.Poll();
            if (meter.mode == 0 && meter.updateFlags == 0) return;
            if (Peer().sent.size() > answered) {
                answered = Peer().sent.size();
                Answer();
            } else {
                clock.Set(std::max(clock.Now() + 1, meter.lastActivity / 1000 + 1));
            }
        }
    }
    std::vector<int> Without10() const {
        std::vector<int> out;
        for (int op : opcodes)
            if (op != 10) out.push_back(op);
        return out;
    }
};

TEST_F(FirmwareTest, FromNormalModeToANewVersion) {
    meter.mode = 0;
    meter.StartFirmwareUpdate();
    EXPECT_EQ(meter.updateFlags, 0x09u);
    RunUntilNormal();
    EXPECT_EQ(Without10(), (std::vector<int>{13, 14, 17, 18, 16, 18, 15, 14}));
    ASSERT_EQ(pieces.size(), 284u);
    EXPECT_EQ(pieces[282], (std::pair<uint32_t, uint32_t>{22560, 80}));
    EXPECT_EQ(pieces[283], (std::pair<uint32_t, uint32_t>{22640, 4}));
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringUpdateDone, 0}}));
    EXPECT_EQ(meter.requestFlags & ReqAfterConnect, ReqAfterConnect);
}

TEST_F(FirmwareTest, OffsetStaysAtTheLastPieceUntilFinish) {
    meter.mode = 1;
    meter.updateFlags = UpdSendBlocks | UpdFinish;
    meter.firmwareOffset = 22560;
    meter.inFlight = {10, 22560, 80};  // the piece at 22560 was sent
    Peer().Respond(10, 0);
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 22640);
    EXPECT_EQ(Peer().sent.back().size(), 4u + 5 + 4);
    Peer().Respond(10, 0);
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 22640);
    EXPECT_EQ(meter.updateFlags, uint32_t{UpdFinish});
    EXPECT_EQ(Peer().sent.back()[3], 16);
    EXPECT_EQ(meter.lastActivity, (clock.Now() + 30) * 1000);
}

// The offset of the newest piece sent.
uint32_t SentPieceOffset(const ScriptedSocket& peer) {
    const auto& f = peer.sent.back();
    return f[3] == 10 ? f[4] | (f[5] << 8) : 0xFFFFFFFF;
}

// A piece sent again because its acknowledgement was late gets two acknowledgements, which carry
// no offset. The second is a duplicate: it must not be credited to the next piece, which the
// meter may refuse.
TEST_F(FirmwareTest, ALateAcknowledgementCountsOnlyForItsPiece) {
    meter.mode = 1;
    meter.updateFlags = UpdSendBlocks | UpdFinish;
    meter.firmwareOffset = 800;
    meter.Poll();
    ASSERT_EQ(SentPieceOffset(Peer()), 800u);
    clock.Pass(2);
    meter.Poll();  // no answer for two seconds: the piece again
    ASSERT_EQ(SentPieceOffset(Peer()), 800u);
    ASSERT_EQ(Peer().sent.size(), 2u);

    Peer().Respond(10, 0);  // the late acknowledgement of the first copy
    Peer().Respond(10, 0);  // and that of the second
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 880);
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 880) << "the duplicate was credited to the next piece";
    ASSERT_EQ(SentPieceOffset(Peer()), 880u) << "the next piece follows the duplicate at once";
    const size_t sent = Peer().sent.size();
    Peer().Respond(10, 4);  // the meter refuses it
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 880);
    clock.Pass(2);
    meter.Poll();
    ASSERT_EQ(Peer().sent.size(), sent + 1);
    EXPECT_EQ(SentPieceOffset(Peer()), 880u) << "the refused piece is sent again";
}

// A duplicate that never comes holds the next piece back by a second of silence only.
TEST_F(FirmwareTest, ALostDuplicateHoldsTheNextPieceBackForASecond) {
    meter.mode = 1;
    meter.updateFlags = UpdSendBlocks | UpdFinish;
    meter.firmwareOffset = 800;
    meter.Poll();
    clock.Pass(2);
    meter.Poll();
    Peer().Respond(10, 0);
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 880);
    EXPECT_EQ(SentPieceOffset(Peer()), 800u);
    clock.Pass(2);
    meter.Poll();
    ASSERT_EQ(SentPieceOffset(Peer()), 880u);
    Peer().Respond(10, 0);
    meter.Poll();
    EXPECT_EQ(meter.firmwareOffset, 960) << "the acknowledgement of a piece sent once counts at once";
    EXPECT_EQ(SentPieceOffset(Peer()), 960u);
}

TEST_F(FirmwareTest, StartedInUpdateModeBeginsWithEraseAndNoResumeNotice) {
    meter.mode = 1;
    meter.StartFirmwareUpdate();
    EXPECT_EQ(meter.updateFlags, 0x0Cu);
    meter.Poll();
    EXPECT_EQ(Peer().sent.back()[3], 17);
    EXPECT_EQ(meter.lastActivity, (clock.Now() + 5) * 1000);
    Answer();
    RunUntilNormal();
    EXPECT_EQ(pieces.size(), 284u);
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringUpdateDone, 0}}));
}

TEST_F(FirmwareTest, ResumedAfterARestartWithABlankMarker) {
    meterMode = 1;  // the program restarted while the meter stayed in update mode
    meter.Poll();
    Answer();       // GetMode: 1
    meter.Poll();
    EXPECT_EQ(meter.updateFlags, uint32_t{UpdCheckFlash});
    EXPECT_EQ(Peer().sent.back()[3], 18);
    Answer();
    RunUntilNormal();
    EXPECT_EQ(pieces.size(), 284u);
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringUpdateResumed, 0}, {kStringUpdateDone, 0}}));
}

TEST_F(FirmwareTest, ResumedWithACompleteMarkerLeavesWithoutNotice) {
    meterMode = 1;
    marker = {0x55, 0xAA, 0x55, 0xAA};
    RunUntilNormal();
    EXPECT_EQ(opcodes, (std::vector<int>{14, 18, 15, 14}));
    EXPECT_TRUE(notices.posted.empty());
}

// A flash answer that tells nothing (another address or length, a marker neither blank nor
// complete) is treated as refused: nothing changes and the flash is read again a second later,
// instead of the update waiting for nothing until the link drops.
TEST_F(FirmwareTest, FlashAnswerThatTellsNothingIsAskedAgain) {
    meter.mode = 1;
    meter.firmwareOffset = 1234;
    struct Case {
        uint32_t address, length;
        std::vector<uint8_t> marker;
    } cases[] = {
        {0x1F004, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x1F000, 2, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x1F000, 4, {0x55, 0xAA, 0x00, 0x00}},
        {0x1F000, 4, {0x12, 0x34, 0x56, 0x78}},
    };
    for (const auto& c : cases) {
        meter.updateFlags = UpdCheckFlash | UpdFinish;
        meter.inFlight = {18};
        const size_t sent = Peer().sent.size();
        Peer().Respond(18, 0, Cat({Le(c.address, 4), Le(c.length, 2), c.marker}));
        EXPECT_EQ(meter.Poll() & 0xFFFF, 0x1012u);
        EXPECT_EQ(meter.updateFlags, uint32_t{UpdCheckFlash | UpdFinish});
        EXPECT_EQ(meter.firmwareOffset, 1234);
        EXPECT_EQ(Peer().sent.size(), sent) << "nothing at once";
        clock.Set(meter.lastActivity / 1000 + 1);
        meter.Poll();
        ASSERT_EQ(Peer().sent.size(), sent + 1);
        EXPECT_EQ(Peer().sent.back()[3], 18) << "the flash is read again";
    }
}

// Byte strings that are no image: the update must not touch the meter with any of them.
struct NotAnImage {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
};
const NotAnImage kNotImages[] = {
    {"no file", [](std::vector<uint8_t>& b) { b.clear(); }},
    {"shorter than the sent part", [](std::vector<uint8_t>& b) { b.resize(22643); }},
    {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    {"one byte long", [](std::vector<uint8_t>& b) { b.push_back(0x55); }},
    {"trailer broken", [](std::vector<uint8_t>& b) { b.back() = 0xAB; }},
};

TEST_F(FirmwareTest, OnlyTheMakersFormCountsAsAnImage) {
    EXPECT_TRUE(meter.HasFirmwareImage());
    const std::vector<uint8_t> good = firmware.bytes;
    for (const NotAnImage& c : kNotImages) {
        firmware.bytes = good;
        c.spoil(firmware.bytes);
        EXPECT_FALSE(meter.HasFirmwareImage()) << c.what;
    }
}

TEST_F(FirmwareTest, WithoutAnImageStartingChangesNothing) {
    for (const NotAnImage& c : kNotImages) {
        c.spoil(firmware.bytes);
        for (int mode : {0, 1}) {
            meter.mode = mode;
            meter.requestFlags = ReqHeader;
            meter.power = 1234;
            meter.StartFirmwareUpdate();
            EXPECT_EQ(meter.updateFlags, 0u) << c.what;
            EXPECT_EQ(meter.requestFlags, uint32_t{ReqHeader}) << c.what;
            EXPECT_EQ(meter.power, 1234) << c.what;
        }
    }
}

// Update steps left over from before (a reconnection in update mode adds erase, pieces and
// finish): without an image only the marker check and the leave to an installed program go out.
TEST_F(FirmwareTest, WithoutAnImageOnlyTheMarkerCheckGoesOut) {
    firmware.bytes.resize(22643);
    meterMode = 1;
    meter.mode = 1;
    meter.updateFlags = UpdSendBlocks | UpdErase | UpdCheckFlash | UpdFinish;
    PollAnswering(40);
    EXPECT_EQ(opcodes, (std::vector<int>{18})) << "no erase, no piece, no finish";
    EXPECT_EQ(meter.updateFlags, 0u) << "the list no longer shows an update";
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringFirmwareFileMissing, 0x30}}));
}

TEST_F(FirmwareTest, WithoutAnImageABlankMeterIsReportedOnceAcrossReconnections) {
    firmware.bytes.clear();
    meterMode = 1;
    for (int round = 0; round < 3; ++round) {
        PollAnswering(10);
        meter.Close();
        Connect();
    }
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 18), 3) << "each connection looks at the marker";
    EXPECT_EQ(std::count_if(opcodes.begin(), opcodes.end(), [](int op) { return op == 10 || op == 16 || op == 17; }), 0);
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringFirmwareFileMissing, 0x30}}));
}

TEST_F(FirmwareTest, WithoutAnImageACompleteMeterStillLeavesUpdateMode) {
    firmware.bytes.clear();
    meterMode = 1;
    marker = kTrailer;
    RunUntilNormal();
    EXPECT_EQ(opcodes, (std::vector<int>{14, 18, 15, 14}));
    EXPECT_TRUE(notices.posted.empty());
}

// A file was found, but it is no image: the notice names it instead of saying it is missing.
TEST_F(FirmwareTest, AFileThatIsNoImageIsNamedNotReportedMissing) {
    for (const NotAnImage& c : kNotImages) {
        if (std::string(c.what) == "no file") continue;
        firmware.bytes.resize(61444);
        std::copy(kTrailer.begin(), kTrailer.end(), firmware.bytes.begin() + 0xF000);
        c.spoil(firmware.bytes);
        firmware.path = "/home/u/.local/share/velmor-tessun/firmware.bin";
        notices = NoticeLog();
        opcodes.clear();
        meter.imageMissingNoticed = false;
        meter.Close();
        Connect();
        meterMode = 1;
        PollAnswering(10);
        EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 18), 1) << c.what;
        EXPECT_EQ(std::count_if(opcodes.begin(), opcodes.end(), [](int op) { return op == 10 || op == 16 || op == 17; }), 0)
            << c.what;
        EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringFirmwareFileNotImage, 0x30}})) << c.what;
        EXPECT_EQ(notices.arguments, std::vector<std::string>{firmware.path}) << c.what;
    }
}

TEST_F(FirmwareTest, NoFileFoundIsReportedMissingWithoutAPath) {
    firmware.bytes.clear();
    meterMode = 1;
    PollAnswering(10);
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringFirmwareFileMissing, 0x30}}));
    EXPECT_EQ(notices.arguments, std::vector<std::string>{""});
}

// The simulator's test image: the maker's form, and the marker at the start of the program.
struct TestImageTest : FirmwareTest {
    TestImageTest() {
        std::copy(kSimTestImageMarker.begin(), kSimTestImageMarker.end(), firmware.bytes.begin());
        firmware.path = "/build/sim/sim-test-firmware.bin";
    }
};

TEST_F(TestImageTest, IsRecognisedByItsMarkerAndKeepsTheImagesForm) {
    EXPECT_TRUE(IsFirmwareImage(firmware.bytes));
    EXPECT_TRUE(IsSimTestImage(firmware.bytes));
    std::vector<uint8_t> maker = firmware.bytes;
    maker[0] ^= 0x01;
    EXPECT_FALSE(IsSimTestImage(maker)) << "a maker's image";
    std::vector<uint8_t> shortened = firmware.bytes;
    shortened.pop_back();
    EXPECT_FALSE(IsSimTestImage(shortened)) << "no image at all";
}

TEST_F(TestImageTest, IsNeverOfferedToAMeterOverRfcomm) {
    sockets.simulated = false;
    EXPECT_FALSE(meter.HasFirmwareImage());
    meter.mode = 0;
    meter.requestFlags = ReqHeader;
    meter.StartFirmwareUpdate();
    EXPECT_EQ(meter.updateFlags, 0u);
    EXPECT_EQ(meter.requestFlags, uint32_t{ReqHeader});
}

TEST_F(TestImageTest, IsOfferedToASimulatedMeter) {
    sockets.simulated = true;
    EXPECT_TRUE(meter.HasFirmwareImage());
    meter.mode = 0;
    meter.StartFirmwareUpdate();
    EXPECT_EQ(meter.updateFlags, 0x09u);
    RunUntilNormal();
    EXPECT_EQ(pieces.size(), 284u);
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringUpdateDone, 0}}));
}

// A meter over RFCOMM found in update mode with a blank program area: none of the test image goes
// out, and the notice names the file as no firmware.
TEST_F(TestImageTest, LeavesABlankMeterOverRfcommAloneAndNamesTheFile) {
    sockets.simulated = false;
    meterMode = 1;
    PollAnswering(20);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 18), 1);
    EXPECT_EQ(std::count_if(opcodes.begin(), opcodes.end(), [](int op) { return op == 10 || op == 16 || op == 17; }), 0);
    EXPECT_EQ(notices.posted, (std::vector<std::pair<int, unsigned>>{{kStringFirmwareFileNotImage, 0x30}}));
    EXPECT_EQ(notices.arguments, std::vector<std::string>{firmware.path});
}

TEST_F(FirmwareTest, UpdateFlagsSurviveAReconnection) {
    meter.mode = 0;
    meter.StartFirmwareUpdate();
    meter.Close();
    Connect();
    EXPECT_EQ(meter.updateFlags, 0x09u);
    EXPECT_EQ(meter.mode, -1);
}

}  // namespace
}  // namespace tessun::test
