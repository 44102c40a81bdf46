// The firmware update broken off at every step: the meter closes the link instead of carrying
// out one request, or the program restarts right after sending it (the meter carries it out, its
// answer is never read). Either way the update ends with a complete end marker, the meter in
// normal mode and its version read again, with the notices that the point of the break calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/e2e/link_rig.h"

namespace tessun::e2e {
namespace {

constexpr uint8_t kEnter = 13, kMode = 14, kErase = 17, kFlash = 18, kPiece = 10, kFinish = 16, kLeave = 15;
const std::vector<int> kNone{};
const std::vector<int> kDone{kStringUpdateDone};
const std::vector<int> kResumedAndDone{kStringUpdateResumed, kStringUpdateDone};

struct BreakPoint {
    const char* name;
    uint8_t opcode;
    int occurrence;  // of that request since the update was started
    // Link closed: the record keeps its update flags and goes on after reconnecting.
    std::vector<int> noticesAfterClose;
    bool installedAfterClose;
    // Program restarted: a new record finds the meter as the request left it.
    std::vector<int> noticesAfterRestart;
    bool installedAfterRestart;
};

std::ostream& operator<<(std::ostream& out, const BreakPoint& p) { return out << p.name; }

// A close at EnterUpdateMode leaves the meter in normal mode, and a meter that reports normal
// mode ends the update. A restart before the erase finds the old firmware complete and leaves;
// after the erase the blank marker resumes the transfer; after the finish the new one is complete.
const BreakPoint kBreakPoints[] = {
    {"EnterUpdateMode", kEnter, 1, kNone, false, kNone, false},
    {"GetMode", kMode, 1, kDone, true, kNone, false},
    {"EraseFirmware", kErase, 1, kDone, true, kResumedAndDone, true},
    {"ReadFlashAfterErase", kFlash, 1, kDone, true, kResumedAndDone, true},
    {"Piece0", kPiece, 1, kDone, true, kResumedAndDone, true},
    {"Piece1", kPiece, 2, kDone, true, kResumedAndDone, true},
    {"Piece141", kPiece, 142, kDone, true, kResumedAndDone, true},
    {"Piece283", kPiece, 284, kDone, true, kResumedAndDone, true},
    {"FinishFirmware", kFinish, 1, kDone, true, kNone, true},
    {"ReadFlashAfterFinish", kFlash, 2, kDone, true, kNone, true},
    {"LeaveUpdateMode", kLeave, 1, kDone, true, kNone, true},
};

class BrokenUpdate : public ::testing::TestWithParam<BreakPoint> {
protected:
    CTessun& r() { return rig.Record(0); }
    sim::MeterModel& meter() { return rig.Meter(0); }

    // A stopped meter at 01.00, mirrored; the break is scripted from the start of the update on.
    void StartUpdate(sim::Fault fault) {
        sim::MeterConfig config;
        config.historyDays = 1;
        config.name = "居間";
        rig.AddMeter(config);
        ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 60));
        rig.Server(0).Faults().Script(fault, GetParam().opcode, GetParam().occurrence);
        requestsBefore = rig.Server(0).Requests().size();
        r().StartFirmwareUpdate();
    }
    int RequestsSinceStart(uint8_t opcode) {
        const auto& log = rig.Server(0).Requests();
        return static_cast<int>(std::count_if(log.begin() + static_cast<long>(requestsBefore), log.end(),
                                              [&](const std::vector<uint8_t>& q) { return q[0] == opcode; }));
    }
    bool Ended() {
        return r().IsConnected() && r().mode == 0 && r().updateFlags == 0 && r().versionMajor >= 0 &&
               r().versionMinor >= 0 && r().MeasurementState() == 0;
    }
    void ExpectEnded(const std::vector<int>& notices, bool installed) {
        ASSERT_TRUE(rig.RunUntil([&] { return Ended(); }, 900)) << "flags " << std::hex << r().updateFlags;
        EXPECT_TRUE(meter().Flash().Complete()) << "end marker 55 AA 55 AA";
        EXPECT_EQ(meter().Mode(), sim::MeterMode::Normal);
        EXPECT_EQ(r().versionMajor, meter().VersionMajor()) << "the version is read again";
        EXPECT_EQ(r().versionMinor, meter().VersionMinor());
        EXPECT_EQ(meter().VersionMinor(), installed ? 1 : 0) << "01.01 only once the new image is in";
        EXPECT_EQ(rig.notices.Ids(), notices);
        if (installed) {
            const auto& area = meter().Flash().Area();
            EXPECT_TRUE(std::equal(rig.firmware.bytes.begin(), rig.firmware.bytes.begin() + kFirmwareLength, area.begin()));
        }
        ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()); }, 60));
        EXPECT_TRUE(MirrorEqualsMeter(r(), meter()));
    }

    LinkRig rig;
    size_t requestsBefore = 0;
};

TEST_P(BrokenUpdate, LinkClosedInsteadOfTheRequest) {
    StartUpdate(sim::Fault::Close);
    ASSERT_TRUE(rig.RunUntil([&] { return RequestsSinceStart(GetParam().opcode) >= GetParam().occurrence; }, 600));
    ExpectEnded(GetParam().noticesAfterClose, GetParam().installedAfterClose);
}

TEST_P(BrokenUpdate, ProgramRestartedRightAfterTheRequest) {
    StartUpdate(sim::Fault::Drop);
    ASSERT_TRUE(rig.RunUntil([&] { return RequestsSinceStart(GetParam().opcode) >= GetParam().occurrence; }, 600));
    rig.RestartRecord(0);
    ExpectEnded(GetParam().noticesAfterRestart, GetParam().installedAfterRestart);
}

INSTANTIATE_TEST_SUITE_P(AtEveryStep, BrokenUpdate, ::testing::ValuesIn(kBreakPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessun::e2e
