// The firmware update end to end: from normal mode, from update mode, resumed after the program
// restarted, and with the link lost at a random piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/e2e/link_rig.h"
#include "meterlink/settings_keys.h"
#include "sim/test_image.h"

namespace tessun::e2e {
namespace {

// Only this many bytes of the image are compared with the flash; whatever either holds beyond them
// is not checked here.
constexpr size_t kSent = kFirmwareLength;

// Shared setup for the update tests. They drive the record through r(), then judge the result by
// the meter's flash and by the opcodes in the server's request log, which keeps growing across
// reconnections and record restarts.
class FirmwareUpdate : public ::testing::Test {
protected:
    // The fault plan is moved into the rig, so a test that scripts a fault on its own plan has to
    // do so before this call.
    void AddMeter(bool updateMode, sim::FaultPlan faults = sim::FaultPlan()) {
        sim::MeterConfig config;
        config.historyDays = 2;
        config.updateMode = updateMode;
        config.name = "居間";
        rig.AddMeter(config, "tcp:127.0.0.1:0", std::move(faults));
    }
    // Looked up anew on each call, so that after RestartRecord the tests talk to the new record
    // and not to a kept reference to the old one.
    CTessun& r() { return rig.Record(0); }
    sim::MeterModel& meter() { return rig.Meter(0); }

    // Mode 0 with no update flags also describes the record before an update starts. The version
    // 1.1 is what tells the finished update from that state, since the meter starts at 1.0.
    bool Updated() {
        return r().IsConnected() && r().mode == 0 && r().updateFlags == 0 && r().versionMajor == 1 &&
               r().versionMinor == 1 && r().MeasurementState() == 0;
    }
    void ExpectNewFirmwareInstalled() {
        const auto& area = meter().Flash().Area();
        EXPECT_TRUE(std::equal(rig.firmware.bytes.begin(), rig.firmware.bytes.begin() + kSent, area.begin()));
        EXPECT_TRUE(meter().Flash().Complete());
        EXPECT_EQ(meter().Mode(), sim::MeterMode::Normal);
        EXPECT_EQ(meter().VersionMajor(), 1);
        EXPECT_EQ(meter().VersionMinor(), 1);
        // The new version is known before the memory has been fetched again, so the comparison
        // waits for the mirror. A failed ASSERT here leaves this helper only; the calling test
        // continues.
        ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()); }, 30));
        EXPECT_TRUE(MirrorEqualsMeter(r(), meter())) << "the record reads the new meter's memory again";
    }
    // The opcodes of the update-mode requests the meter received, in order.
    std::vector<int> UpdateOpcodes() {
        std::vector<int> ops;
        for (const auto& q : rig.Server(0).Requests()) {
            // Keeps 10, 13, 15, 16, 17 and 18. Opcode 14, the mode query, is left out because the
            // record also sends it in normal operation, as the first request on a link, and would
            // make the list depend on the number of connections.
            if (q[0] == 10 || (q[0] >= 13 && q[0] <= 18 && q[0] != 14)) ops.push_back(q[0]);
        }
        return ops;
    }
    // Counts the piece requests received, not distinct pieces, so a piece sent again after a lost
    // link counts twice.
    int Pieces() {
        const auto ops = UpdateOpcodes();
        return static_cast<int>(std::count(ops.begin(), ops.end(), 10));
    }

    LinkRig rig;
};

TEST_F(FirmwareUpdate, FromNormalModeToTheNewVersion) {
    AddMeter(false);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 60));
    r().StartFirmwareUpdate();
    bool sawProgress = false;
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            // The offset passes through this range only during the transfer, so the flag remembers
            // having seen it at any evaluation.
            sawProgress |= (r().updateFlags & UpdInProgress) != 0 && r().firmwareOffset > 10000;
            return Updated();
        },
        600));
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(rig.notices.Ids(), (std::vector<int>{kStringUpdateDone}));
    // Enter, erase and a read of the flash; then 284 pieces; then finish, a second read and leave.
    // That makes 3 + 284 + 3 = 290 opcodes, and a repeated or missing one fails the comparison.
    std::vector<int> expected{13, 17, 18};
    expected.insert(expected.end(), 284, 10);
    expected.insert(expected.end(), {16, 18, 15});
    EXPECT_EQ(UpdateOpcodes(), expected);
    // One connection to begin with and one after each of the two restarts.
    EXPECT_GE(rig.Server(0).Connections(), 3) << "the meter restarted twice";
    ExpectNewFirmwareInstalled();
    EXPECT_EQ(rig.store.GetProfileString(r().AddressText(), kKeyDeviceName, "?"), "居間") << "the name stays";
    EXPECT_EQ(r().MinuteRingCount(), 0) << "the power data is gone";
}

TEST_F(FirmwareUpdate, StartedWithTheMeterAlreadyInUpdateMode) {
    AddMeter(true);
    ASSERT_TRUE(rig.RunUntil([&] { return r().mode == 1; }, 20));
    // Started with no tick in between once the mode is known. Left to itself, a record that finds
    // update mode reads the end marker (18) first, and a blank marker would lead to a resumption
    // with its own notice.
    r().StartFirmwareUpdate();
    ASSERT_TRUE(rig.RunUntil([&] { return Updated(); }, 600));
    EXPECT_EQ(rig.notices.Ids(), (std::vector<int>{kStringUpdateDone})) << "no resumption notice";
    const auto ops = UpdateOpcodes();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), 17) << "no EnterUpdateMode; the erase comes first";
    EXPECT_EQ(Pieces(), 284);
    ExpectNewFirmwareInstalled();
}

TEST_F(FirmwareUpdate, ResumedAfterTheProgramRestartsMidTransfer) {
    AddMeter(false);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 60));
    r().StartFirmwareUpdate();
    // Offset 8000 lies inside the transfer: the erase is done, but the end marker is not yet
    // complete.
    ASSERT_TRUE(rig.RunUntil([&] { return r().firmwareOffset >= 8000; }, 300));
    rig.RestartRecord(0);
    // The new record starts without update flags, so the resumption has to come from what it finds
    // on the meter.
    EXPECT_EQ(r().updateFlags, 0u);
    ASSERT_TRUE(rig.RunUntil([&] { return Updated(); }, 600));
    EXPECT_EQ(rig.notices.Ids(), (std::vector<int>{kStringUpdateResumed, kStringUpdateDone}));
    const auto ops = UpdateOpcodes();
    // The one erase is from before the restart, as the log covers both records.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 17), 1) << "the resumption sends again without an erase";
    ExpectNewFirmwareInstalled();
}

TEST_F(FirmwareUpdate, LinkLostAtARandomPiece) {
    // With the seed taken from GoogleTest, a run with the same seed picks the same piece. The
    // messages below name the piece for a failed run.
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    // Occurrences count from 1, so the remainder 0 to 283 is shifted to 1 to 284, and the first
    // and last pieces can both be hit.
    const int piece = 1 + static_cast<int>(random() % 284);
    sim::FaultPlan plan;
    plan.Script(sim::Fault::Close, 10, piece);
    AddMeter(false, std::move(plan));
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 60));
    r().StartFirmwareUpdate();
    ASSERT_TRUE(rig.RunUntil([&] { return Updated(); }, 900)) << "link lost at piece " << piece;
    EXPECT_EQ(rig.notices.Ids(), (std::vector<int>{kStringUpdateDone})) << "piece " << piece;
    const auto ops = UpdateOpcodes();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 17), 2) << "the reconnected record erases again";
    // The request that met the close is logged too. With piece 5, five requests arrive before the
    // break and all 284 after the new erase, 289 in total.
    EXPECT_EQ(Pieces(), piece + 284);
    ExpectNewFirmwareInstalled();
}

TEST_F(FirmwareUpdate, TheSimulatorsTestImageIsInstalledOnASimulatedMeter) {
    rig.firmware.bytes = sim::SimTestFirmwareImage();
    AddMeter(false);
    // The record accepts the test image for a simulated meter, so this must hold before the update
    // can mean anything.
    ASSERT_TRUE(rig.sockets.IsSimulated(r().address));
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 60));
    r().StartFirmwareUpdate();
    ASSERT_TRUE(rig.RunUntil([&] { return Updated(); }, 600));
    EXPECT_EQ(Pieces(), 284);
    ExpectNewFirmwareInstalled();
}

// The same meter as if reached over RFCOMM: the sockets are the rig's, only the factory no longer
// says that the meter is a simulated one.
struct AsIfOverRfcomm : SocketFactory {
    // Only Create is forwarded. IsSimulated is not overridden, so the answer of the SocketFactory
    // base applies instead of the rig's.
    explicit AsIfOverRfcomm(SocketFactory& loopback) : inner(loopback) {}
    std::shared_ptr<StreamSocket> Create(uint64_t address) override { return inner.Create(address); }
    SocketFactory& inner;
};

class TestImageOverRfcomm : public FirmwareUpdate {
protected:
    // The base fixture, and with it rig, is constructed before rfcomm, so rig.sockets exists when
    // the reference is taken. The factory and image are switched before the test body calls
    // AddMeter.
    TestImageOverRfcomm() : rfcomm(rig.sockets) {
        rig.ports.sockets = &rfcomm;
        rig.firmware.bytes = sim::SimTestFirmwareImage();
        rig.firmware.path = "/build/sim/sim-test-firmware.bin";
    }
    AsIfOverRfcomm rfcomm;
};

TEST_F(TestImageOverRfcomm, IsNotStartedOnAMeterInNormalMode) {
    AddMeter(false);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r()) && r().MeasurementState() == 0; }, 60));
    EXPECT_FALSE(r().HasFirmwareImage());
    r().StartFirmwareUpdate();
    // A refused update shows itself only by nothing happening, so the meter is given a minute in
    // which a request could arrive.
    rig.RunFor(60);
    EXPECT_TRUE(UpdateOpcodes().empty()) << "not even EnterUpdateMode";
    EXPECT_EQ(meter().Mode(), sim::MeterMode::Normal);
    EXPECT_TRUE(rig.notices.Ids().empty());
}

// A meter found in update mode with its program area blank is left so, and told why.
TEST_F(TestImageOverRfcomm, LeavesABlankMeterAloneAndNamesTheFileAsNoFirmware) {
    AddMeter(true);
    rig.RunFor(120);
    EXPECT_TRUE(r().IsConnected());
    // The exact one-element lists also rule out repetition: over 120 seconds the marker is read
    // once and the notice appears once.
    EXPECT_EQ(UpdateOpcodes(), std::vector<int>{18}) << "only the marker is read";
    EXPECT_FALSE(meter().Flash().Complete());
    EXPECT_EQ(rig.notices.Ids(), std::vector<int>{kStringFirmwareFileNotImage});
    EXPECT_EQ(rig.notices.arguments, std::vector<std::string>{rig.firmware.path});
}

}  // namespace
}  // namespace tessun::e2e
