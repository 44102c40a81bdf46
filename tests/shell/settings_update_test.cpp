// The firmware update end to end: the settings page's button, the window's poll loop and a
// simulated meter over a real socket, with the message boxes answered by script.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <set>

#include "platform/firmware_file.h"
#include "platform/folders.h"
#include "meterlink/settings_keys.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"
#include "sim/test_image.h"

namespace tessun::test {
namespace {

constexpr int kCmdSettingsPage = 32782;
constexpr int kUpdateTickLimit = 20000;  // 2000 simulated seconds

struct SimImage : FirmwareImage {
    std::vector<uint8_t> bytes = sim::SimTestFirmwareImage();
    std::span<const uint8_t> Bytes() const override { return bytes; }
};

class SettingsUpdate : public ShellTest {
protected:
    SettingsUpdate() {
        ports.folders = &folders;
        ports.firmware = &image;
    }

    // One meter, simulated, connected from the window and shown on the settings page.
    void Connect(sim::MeterConfig config, sim::FaultPlan faults = sim::FaultPlan()) {
        config.name = "居間";
        Open(1);
        Simulate(0, config, std::move(faults));
        dlg->OnCommand(kCmdConnect);
        dlg->OnCommand(kCmdSettingsPage);
        boxes.Clear();
    }
    bool Stopped() { return Meter(0).IsConnected() && Meter(0).MeasurementState() == 0; }
    bool Updated(int i = 0) {
        return Meter(i).IsConnected() && Meter(i).mode == 0 && Meter(i).updateFlags == 0 &&
               Meter(i).versionMinor == 1 && Meter(i).MeasurementState() == 0;
    }
    // A fresh window and meters.
    void Restart() {
        dlg.reset();
        for (auto& meter : meters->meters) meter.Close();
        sims.clear();
        devices.addresses.clear();
        meters = std::make_unique<MeterSet>(&ports);
        store.values.erase({kSectionSetting, kKeyConnectedMeters});  // the next case connects its meter itself
    }
    // Meter 0 measuring and connected, meter 1 stopped at 01.00, connected and selected on the
    // settings page, meter 2 listed but not connected.
    void OpenThree() {
        Open(3);
        sim::MeterConfig measuring;
        measuring.measuring = true;
        measuring.historyDays = 1;
        Simulate(0, measuring);
        Simulate(1, {});
        Simulate(2, {});
        for (int i : {0, 1}) {
            Select(i);
            dlg->OnCommand(kCmdConnect);
        }
        dlg->OnCommand(kCmdSettingsPage);
        ASSERT_TRUE(RunUntil([&] { return Meter(0).MeasurementState() == 1 && Meter(1).MeasurementState() == 0; }, 600));
        dlg->RefreshMainWindow(0);
        ASSERT_FALSE(Page().Control(kButtonUpdateFirmware)->isHidden());
        boxes.Clear();
    }
    // Ticks, letting the posted notices reach the window, until done; watches the page meanwhile.
    bool RunUntil(const std::function<bool()>& done, int limit = kUpdateTickLimit) {
        return TickUntil(
            [&] {
                HandleNotices();
                const auto* bar = Page().ControlAs<QProgressBar>(kProgress);
                if (!bar->isHidden()) highestProgress = std::max(highestProgress, bar->value());
                sawUpdatingRow |= Cell(0, 1) == LoadString(kStringUpdating);
                return done();
            },
            limit);
    }
    void PressUpdate() {
        boxes.Push(IdYes);
        Page().ControlAs<QPushButton>(kButtonUpdateFirmware)->click();
    }
    ScriptedSetting& Page() { return *dlg->Settings(); }
    std::vector<int> UpdateRequests() {
        std::vector<int> ops;
        for (const auto& q : sims[0]->server.Requests())
            if (q[0] == 10 || (q[0] >= 13 && q[0] <= 18 && q[0] != 14)) ops.push_back(q[0]);
        return ops;
    }
    int Count(int opcode) {
        const auto ops = UpdateRequests();
        return static_cast<int>(std::count(ops.begin(), ops.end(), opcode));
    }
    // Each FinishFirmware comes after every piece's offset was written since the last erase.
    ::testing::AssertionResult EveryFinishFollowsAWholeTransfer() {
        std::set<uint32_t> offsets;
        int finishes = 0;
        for (const auto& q : sims[0]->server.Requests()) {
            if (q[0] == 17) offsets.clear();
            if (q[0] == 10) offsets.insert(q[1] | (q[2] << 8));
            if (q[0] != 16) continue;
            ++finishes;
            if (offsets.size() != 284)
                return ::testing::AssertionFailure() << "finish " << finishes << " after " << offsets.size() << " pieces";
        }
        if (finishes == 0) return ::testing::AssertionFailure() << "no finish";
        return ::testing::AssertionSuccess();
    }
    void ExpectInstalled() {
        sim::MeterModel& model = sims[0]->model;
        EXPECT_TRUE(model.Flash().Complete());
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.begin() + kFirmwareLength, model.Flash().Area().begin()));
        EXPECT_EQ(model.VersionMinor(), 1);
        EXPECT_EQ(Page().ControlAs<QLabel>(kVersionText)->text(), QStringLiteral("01.01")) << "the version is read again";
        EXPECT_TRUE(Page().Control(kButtonUpdateFirmware)->isHidden()) << "01.01 is offered no update";
        EXPECT_TRUE(Page().Control(kProgress)->isHidden());
        EXPECT_EQ(Cell(0, 1), LoadString(kStringStopMeasuring));
        EXPECT_EQ(Cell(0, 0), "居間") << "the name stays";
    }

    XdgFolders folders;
    SimImage image;
    int highestProgress = -1;
    bool sawUpdatingRow = false;
};

TEST_F(SettingsUpdate, FromTheButtonToTheNewVersion) {
    Connect({});
    ASSERT_TRUE(RunUntil([&] { return Stopped(); }, 600));
    dlg->RefreshMainWindow(0);
    ASSERT_FALSE(Page().Control(kButtonUpdateFirmware)->isHidden());
    PressUpdate();
    ASSERT_TRUE(RunUntil([&] { return Updated(); }));
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringAskUpdate, kStringUpdateTakesMinutes, kStringUpdateDone}));
    std::vector<int> expected{13, 17, 18};
    expected.insert(expected.end(), 284, 10);
    expected.insert(expected.end(), {16, 18, 15});
    EXPECT_EQ(UpdateRequests(), expected);
    EXPECT_EQ(highestProgress, 22640) << "the bar stands at the last piece until the end";
    EXPECT_TRUE(sawUpdatingRow);
    ExpectInstalled();
}

// The update closes every other meter, one being retried after a lost link too: none is
// connected behind it, and a later Connect of it is the user's own ten-second attempt.
TEST_F(SettingsUpdate, AMeterRetriedWhenTheUpdateStartsComesBackAsARetryTheUserCanEnd) {
    Open(2);
    Simulate(0, {});
    Simulate(1, {});
    for (int i : {1, 0}) {
        Select(i);
        dlg->OnCommand(kCmdConnect);
        ASSERT_TRUE(RunUntil([&] { return Meter(i).IsConnected() && Meter(i).MeasurementState() == 0; }, 600)) << i;
    }
    sims.erase(1);
    ASSERT_TRUE(RunUntil([&] { return !Meter(1).IsConnected(); }, 100));
    ASSERT_TRUE(Meter(1).reconnect);
    dlg->OnCommand(kCmdSettingsPage);
    dlg->RefreshMainWindow(0);
    boxes.Clear();
    PressUpdate();
    ASSERT_NE(Meter(0).updateFlags, 0u);
    EXPECT_FALSE(Meter(1).reconnect);
    ASSERT_TRUE(RunUntil([&] { return Updated(); }));

    // Brought back when the update ends; Connect ends that retrying, and a Connect after it is
    // the user's own attempt, given up after ten seconds rather than retried as after a loss.
    ASSERT_TRUE(RunUntil([&] { return Meter(1).reconnect != 0; }, 20)) << "not brought back after the update";
    boxes.Clear();
    Select(1);
    dlg->OnCommand(kCmdConnect);
    ASSERT_FALSE(Meter(1).reconnect) << "the retrying was not ended";
    dlg->OnCommand(kCmdConnect);
    ASSERT_TRUE(Meter(1).reconnect);
    EXPECT_TRUE(RunUntil([&] { return !Meter(1).reconnect; }, 200)) << "retried as after a loss";
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringConnectFailed});
}

// The meter drops the link instead of carrying out the n-th request with this opcode.
struct LossCase {
    const char* step;
    uint8_t opcode;
    int occurrence;
};

TEST_F(SettingsUpdate, ALinkLostAtAnyStepIsRebuiltAndTheUpdateEndsComplete) {
    const LossCase cases[] = {
        {"erase", 17, 1},          {"first marker check", 18, 1}, {"a middle piece", 10, 150},
        {"the last piece", 10, 284}, {"finish", 16, 1},           {"second marker check", 18, 2},
        {"leave", 15, 1},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.step);
        sim::FaultPlan faults;
        faults.Script(sim::Fault::Close, c.opcode, c.occurrence);
        Connect({}, std::move(faults));
        ASSERT_TRUE(RunUntil([&] { return Stopped(); }, 600));
        dlg->RefreshMainWindow(0);
        PressUpdate();
        ASSERT_TRUE(RunUntil([&] { return Updated(); }));
        EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringAskUpdate, kStringUpdateTakesMinutes, kStringUpdateDone}));
        EXPECT_GE(sims[0]->server.Connections(), 4) << "two restarts and the lost link";
        EXPECT_TRUE(EveryFinishFollowsAWholeTransfer());
        ExpectInstalled();
        // A fresh window and meter for the next case.
        Restart();
    }
}

TEST_F(SettingsUpdate, AMeterFoundInUpdateModeResumesAndEndsComplete) {
    sim::MeterConfig config;
    config.updateMode = true;
    Connect(config);
    ASSERT_TRUE(RunUntil([&] { return Updated(); }));
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringUpdateResumed, kStringUpdateDone}));
    EXPECT_EQ(Count(17), 0) << "a blank meter is written without another erase";
    EXPECT_EQ(Count(10), 284);
    EXPECT_TRUE(sawUpdatingRow);
    ExpectInstalled();
}

TEST_F(SettingsUpdate, WithoutAnImageNoButtonAndABlankMeterIsLeftAloneWithOneNotice) {
    image.bytes.clear();
    Connect({});
    ASSERT_TRUE(RunUntil([&] { return Stopped(); }, 600));
    dlg->RefreshMainWindow(0);
    EXPECT_TRUE(Page().Control(kButtonUpdateFirmware)->isHidden());
    EXPECT_EQ(Page().ControlAs<QLabel>(kVersionText)->text(), QStringLiteral("01.00"));

    Restart();
    sim::MeterConfig blank;
    blank.updateMode = true;
    Connect(blank);
    // A minute: nothing is asked of the meter, so nothing is owed and the link stays up; then the
    // user disconnects and connects once more.
    RunUntil([] { return false; }, 600);
    ASSERT_TRUE(Meter(0).IsConnected());
    EXPECT_EQ(Cell(0, 1), LoadString(kStringUpdating)) << "the meter is in the middle of an update, not getting its information";
    EXPECT_TRUE(Page().Control(kProgress)->isHidden()) << "but nothing runs";
    EXPECT_TRUE(dlg->Button(kCmdConnect)->isEnabled()) << "it can be disconnected";
    EXPECT_TRUE(dlg->Button(kCmdSearch)->isEnabled());
    dlg->OnCommand(kCmdConnect);
    ASSERT_FALSE(Meter(0).IsConnected());
    dlg->OnCommand(kCmdConnect);
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(sims[0]->server.Connections(), 2);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringFirmwareFileMissing});
    EXPECT_EQ(boxes.Asked().front().second, 0x30u);
    EXPECT_TRUE(boxes.Texts().front().contains(QStringLiteral("見つからない"))) << "no file was found";
    EXPECT_EQ(Count(18), 2) << "each connection looked at the marker";
    EXPECT_EQ(Count(17), 0) << "no erase";
    EXPECT_EQ(Count(16), 0) << "no finish";
    EXPECT_EQ(Count(10), 0) << "no piece";
    EXPECT_EQ(Cell(0, 1), LoadString(kStringUpdating));
}

// The file is there but of the wrong size: the notice names it and says it is no firmware, not
// that it was not found; the meter's row shows the update it is stuck in.
TEST_F(SettingsUpdate, AFileOfTheWrongSizeIsNamedAsNoFirmware) {
    const QString path = QDir(folder.path()).filePath(QStringLiteral("firmware.bin"));
    {
        const std::vector<uint8_t> shorter(image.bytes.begin(), image.bytes.end() - 1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(shorter.data()), static_cast<qint64>(shorter.size()));
    }
    FirmwareFile wrongSize(path);
    ASSERT_TRUE(wrongSize.Bytes().empty());
    ports.firmware = &wrongSize;
    sim::MeterConfig blank;
    blank.updateMode = true;
    Connect(blank);
    RunUntil([] { return false; }, 300);
    ASSERT_TRUE(Meter(0).IsConnected());
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringFirmwareFileNotImage});
    EXPECT_EQ(boxes.Asked().front().second, 0x30u);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(boxes.Texts().front().contains(path)) << boxes.Texts().front().toStdString();
    EXPECT_FALSE(boxes.Texts().front().contains(QStringLiteral("見つからない"))) << "the file was found";
    EXPECT_EQ(Count(18), 1);
    EXPECT_EQ(Count(17) + Count(10) + Count(16), 0) << "nothing that writes the meter";
    EXPECT_EQ(Cell(0, 1), LoadString(kStringUpdating)) << "not 情報取得中";
    ports.firmware = &image;
}

// Every other meter is closed for an update; those that were connected, a measuring one too, are
// connected again once it has ended, and one that was not stays disconnected.
TEST_F(SettingsUpdate, TheMetersClosedForAnUpdateAreConnectedAgainWhenItEnds) {
    OpenThree();
    PressUpdate();
    for (int other : {0, 2}) EXPECT_FALSE(Meter(other).IsConnected()) << other;
    ASSERT_TRUE(RunUntil([&] { return Updated(1); }));
    ASSERT_TRUE(RunUntil([&] { return Meter(0).IsConnected() && Meter(0).MeasurementState() == 1; }, 600))
        << "the measuring meter is back";
    EXPECT_EQ(Cell(0, 1), LoadString(kStringMeasuring));
    EXPECT_EQ(sims[0]->server.Connections(), 2);
    RunUntil([] { return false; }, 100);
    EXPECT_FALSE(Meter(2).IsConnected()) << "it was not connected before";
    EXPECT_FALSE(Meter(2).reconnect);
    EXPECT_EQ(sims[2]->server.Connections(), 0);
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringAskUpdate, kStringUpdateTakesMinutes, kStringUpdateDone}));
}

// The updating meter goes away for good: the update is given up with its link, and the others
// come back all the same.
TEST_F(SettingsUpdate, TheMetersClosedForAnUpdateAreConnectedAgainWhenItIsGivenUp) {
    OpenThree();
    PressUpdate();
    ASSERT_TRUE(RunUntil([&] { return Meter(1).firmwareOffset >= 4000; }));
    sims.erase(1);  // switched off
    ASSERT_TRUE(RunUntil([&] { return !Meter(1).IsConnected() && !Meter(1).reconnect; }));
    ASSERT_TRUE(RunUntil([&] { return Meter(0).IsConnected() && Meter(0).MeasurementState() == 1; }, 600));
    EXPECT_EQ(Cell(0, 1), LoadString(kStringMeasuring));
    EXPECT_FALSE(Meter(2).IsConnected());
}

}  // namespace
}  // namespace tessun::test
