// The user's commands: Connect with its limit, Start and Stop with their questions, exit.
#include <QPushButton>

#include "platform/message_box.h"
#include "meterlink/settings_keys.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"
#include "shell/tab_control.h"

namespace tessun::test {
namespace {

// Sends the window's commands to meters and checks the requests, list cells, buttons and message
// boxes that follow. SetKnown puts a meter into a state by hand, which is enough to see what a
// command decides; Simulate puts a simulated meter behind it, and ticks then carry the requests
// across. Connect and Start act on the selected meter, so the tests select one first where several
// are open. An answer has to be pushed before the command that asks, because the box is answered
// while the command runs.
class Flows : public ShellTest {};

TEST_F(Flows, AFifthMeterConnectsOnlyAfterOneOfFourIsDisconnected) {
    Open(5);
    for (int i = 0; i < 4; ++i) SetKnown(Meter(i), true, 0);
    boxes.Clear();
    Select(4);
    dlg->OnCommand(kCmdConnect);
    ASSERT_EQ(boxes.AskedIds(), std::vector<int>{kStringTooManyConnected});
    EXPECT_EQ(boxes.Asked().front().second, 0x30u);
    // A refused Connect must not leave reconnect set, or a later poll would open the link in spite
    // of the refusal.
    EXPECT_FALSE(Meter(4).reconnect);
    EXPECT_EQ(Meter(4).socket, nullptr);

    Select(2);
    dlg->OnCommand(kCmdConnect);  // disconnects at once, without a question
    EXPECT_FALSE(Meter(2).IsConnected());
    // The same string is the list's text for a meter without a link and the button's label for a
    // connected one, as the end of this test shows.
    EXPECT_EQ(Cell(2, 1), LoadString(kStringDisconnect));
    Select(4);
    // The simulated meter has to exist before the command, since the first attempt is made within
    // it.
    Simulate(4, {});
    dlg->OnCommand(kCmdConnect);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringTooManyConnected});
    // PollConnect ran once at once, and the simulated meter took the link at once.
    EXPECT_TRUE(Meter(4).IsConnected());
    EXPECT_TRUE(dlg->Button(kCmdConnect)->isEnabled());
    EXPECT_EQ(dlg->Button(kCmdConnect)->text().toStdString(), LoadString(kStringDisconnect));
}

// Links being made count towards the four: a meter still connecting and one waiting to
// reconnect after a lost link hold their places, so a fifth is refused.
TEST_F(Flows, MetersConnectingOrReconnectingCountTowardsTheFour) {
    Open(5);
    SetKnown(Meter(0), true, 0);
    SetKnown(Meter(1), true, 0);
    Select(2);
    dlg->OnCommand(kCmdConnect);  // connecting: nobody takes the link, the attempt stays open
    ASSERT_FALSE(Meter(2).IsConnected());
    // Two connected, one connecting and this one make 2 + 1 + 1 = 4, so meter 4 is the first over
    // the limit.
    Meter(3).reconnect = 1;       // lost its link, waits for the next attempt
    boxes.Clear();
    Select(4);
    dlg->OnCommand(kCmdConnect);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringTooManyConnected});
    EXPECT_FALSE(Meter(4).reconnect);
    EXPECT_EQ(Meter(4).socket, nullptr);
}

// A meter that lost its link is retried for minutes and holds one of the four places meanwhile:
// its Connect button ends the retrying, and the place goes to another meter.
TEST_F(Flows, ConnectOnAMeterBeingRetriedEndsTheRetryingAndFreesItsPlace) {
    Open(5);
    // These three and meter 3 fill the four places, so meter 4 can connect later only if ending
    // the retries gives a place back.
    for (int i = 0; i < 3; ++i) SetKnown(Meter(i), true, 0);
    Simulate(3, {});
    Select(3);
    dlg->OnCommand(kCmdConnect);
    // Waits until the meter's state has been read, so that the drop below hits a working link and
    // not a first attempt.
    ASSERT_TRUE(TickUntil([&] { return Meter(3).MeasurementState() != -1; }));
    sims.erase(3);  // the meter is switched off: the link drops, attempts follow
    ASSERT_TRUE(TickUntil([&] { return !Meter(3).IsConnected(); }));
    Ticks(30);
    ASSERT_TRUE(Meter(3).reconnect);
    EXPECT_EQ(Cell(3, 1), LoadString(kStringDisconnect));
    EXPECT_TRUE(dlg->Button(kCmdConnect)->isEnabled()) << "the retrying cannot be ended";
    EXPECT_EQ(dlg->Button(kCmdConnect)->text().toStdString(), LoadString(kStringDisconnect));

    boxes.Clear();
    dlg->OnCommand(kCmdConnect);
    // Were the command taken for a new Connect, reconnect would stay set; here it ends the
    // retrying without a question.
    EXPECT_TRUE(boxes.AskedIds().empty());
    EXPECT_FALSE(Meter(3).reconnect);
    EXPECT_EQ(Meter(3).socket, nullptr);
    EXPECT_EQ(Cell(3, 1), LoadString(kStringDisconnect));
    EXPECT_EQ(dlg->Button(kCmdConnect)->text().toStdString(), LoadString(kStringConnect));
    Ticks(150);
    EXPECT_FALSE(Meter(3).reconnect) << "nothing connects it again by itself";
    EXPECT_TRUE(boxes.AskedIds().empty()) << "an ended retry is no failure";

    Select(4);
    Simulate(4, {});
    dlg->OnCommand(kCmdConnect);
    EXPECT_TRUE(boxes.AskedIds().empty()) << "the place was freed";
    EXPECT_TRUE(TickUntil([&] { return Meter(4).IsConnected(); }));

    // A later Connect of the same meter is the user's own attempt: given up after its ten seconds.
    Meter(2).connected = 0;
    // Meters 0, 1 and 4 still hold places, so taking meter 2 off makes room for meter 3 as the
    // fourth. Otherwise this Connect would be refused instead of tried.
    Select(3);
    dlg->OnCommand(kCmdConnect);
    ASSERT_TRUE(Meter(3).reconnect);
    // The button is disabled during the user's own attempt, whereas it stayed enabled during the
    // automatic retries above.
    EXPECT_FALSE(dlg->Button(kCmdConnect)->isEnabled());
    ASSERT_TRUE(TickUntil([&] { return !Meter(3).reconnect; }, 200));
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringConnectFailed});
}

// Start on a stopped meter: the notice, the question and what each answer requests.
struct StartCase {
    const char* what;
    bool holdsRecords;
    uint32_t noticeSetting;  // kSectionSetting/kKeyStartNotice; 2 leaves it absent
    int answer;
    int asked;
    int notices;
    // Compared as a whole with requestFlags, so an unexpected extra bit fails too; 0 means that
    // nothing was requested.
    uint32_t requests;
};

TEST_F(Flows, StartAsksByRecordedDataAndRequestsWhatTheAnswerSays) {
    // No has two meanings here. To the erase question it means start but keep the data, so only
    // ReqErase is missing; to the plain question it means do not start. Only Cancel gives up a
    // start on a meter with data.
    const StartCase cases[] = {
        {"data, erase", true, 0, IdYes, kStringAskEraseBeforeStart, 1, ReqErase | ReqSetClock | ReqStart | ReqHeader},
        {"data, keep", true, 0, IdNo, kStringAskEraseBeforeStart, 1, ReqSetClock | ReqStart | ReqHeader},
        {"data, cancel", true, 0, IdCancel, kStringAskEraseBeforeStart, 1, 0},
        {"no data, yes", false, 0, IdYes, kStringAskStart, 1, ReqSetClock | ReqStart | ReqHeader},
        {"no data, no", false, 0, IdNo, kStringAskStart, 1, 0},
        {"notice turned off", false, 1, IdYes, kStringAskStart, 0, ReqSetClock | ReqStart | ReqHeader},
        {"notice setting absent", true, 2, IdCancel, kStringAskEraseBeforeStart, 1, 0},
    };
    Open(1);
    for (const StartCase& c : cases) {
        SetKnown(Meter(0), true, 0);
        // This byte decides which question comes: 3 makes the meter hold records and leads to the
        // erase question, 0 leads to the plain one.
        Meter(0).image[kHourRingDescriptor + 16] = c.holdsRecords ? 3 : 0;
        // The entry is removed first, because the row before the last one writes 1 and the last
        // row needs it absent.
        store.values.erase({"SETTING", "START"});
        if (c.noticeSetting != 2) store.WriteProfileInt(kSectionSetting, kKeyStartNotice, c.noticeSetting);
        dlg->startNotices = 0;
        boxes.Clear();
        boxes.Push(c.answer);
        dlg->OnCommand(kCmdStart);
        // Stops on a mismatch, since front() below needs at least one recorded box.
        ASSERT_EQ(boxes.AskedIds(), std::vector<int>{c.asked}) << c.what;
        // No is the erase question's default.
        const unsigned style = c.asked == kStringAskEraseBeforeStart ? MbYesNoCancel | MbDefaultButton2 : MbYesNo;
        EXPECT_EQ(boxes.Asked().front().second, style) << c.what;
        EXPECT_EQ(dlg->startNotices, c.notices) << c.what;
        EXPECT_EQ(Meter(0).requestFlags, c.requests) << c.what;
        if (c.answer == IdYes && c.asked == kStringAskEraseBeforeStart) {
            EXPECT_EQ(Meter(0).HourRingCount(), 0) << "the mirror is emptied";
        }
    }
}

TEST_F(Flows, StartAsksNothingForAMeterThatWentAwayWhileTheNoticeWasOpen) {
    Open(1);
    SetKnown(Meter(0), true, 0);
    // Runs while the start notice is open: the search finds no devices and takes the selected
    // meter away in the middle of Start. Start therefore has to look at the selection again after
    // the notice and cannot rely on the meter it began with.
    dlg->whileStartNotice = [this] {
        devices.addresses.clear();
        dlg->OnCommand(kCmdSearch);
        HandleNotices();
    };
    boxes.Clear();
    dlg->OnCommand(kCmdStart);
    EXPECT_EQ(dlg->startNotices, 1);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringNoMeterFound}) << "only the search's own notice";
    EXPECT_EQ(meters->selected, nullptr);
    EXPECT_FALSE(dlg->Button(kCmdStart)->isEnabled());
}

TEST_F(Flows, HandOverActsOnTheRealTimePageCommandOnly) {
    Open(1, kShowHidden);
    SetKnown(Meter(0), true, 1);
    // A page other than the real-time page is made current, so that an ignored command can be told
    // from one that switches to page 0.
    dlg->Tabs()->SetCurSel(3);
    // With no devices left, a search would empty the list and show a notice, so the meter count
    // below reveals whether one ran.
    devices.addresses.clear();
    boxes.Clear();
    // These are real commands that OnCommand would carry out, another page's command, and two
    // values, 0 and -1, beside them.
    const int ignored[] = {kCmdExit, kCmdAbout, kCmdSearch, kCmdConnect, kCmdStart, kCmdRealTimePage + 2, 0, -1};
    for (int command : ignored) {
        dlg->OnHandOver(command);
        HandleNotices();
        EXPECT_EQ(dlg->quits, 0) << command;
        EXPECT_EQ(dlg->aboutDialogs, 0) << command;
        EXPECT_TRUE(boxes.Asked().empty()) << command;
        EXPECT_EQ(meters->meterCount, 1) << command << ": no search ran";
        EXPECT_TRUE(Meter(0).IsConnected()) << command;
        EXPECT_EQ(Meter(0).requestFlags, 0u) << command;
        EXPECT_FALSE(dlg->isVisible()) << command;
        EXPECT_EQ(dlg->Tabs()->GetCurSel(), 3) << command;
    }
    dlg->OnHandOver(kCmdRealTimePage);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 0);
}

TEST_F(Flows, StopIsAskedWith169) {
    Open(1);
    // The meter is measuring, so the same kCmdStart now asks about stopping.
    SetKnown(Meter(0), true, 1);
    boxes.Push(IdNo);
    dlg->OnCommand(kCmdStart);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringAskStop});
    EXPECT_EQ(Meter(0).requestFlags, 0u);
    boxes.Push(IdYes);
    dlg->OnCommand(kCmdStart);
    // The header is requested along with the stop; until it is answered, the list shows that
    // information is being fetched and the button stays disabled.
    EXPECT_EQ(Meter(0).requestFlags, ReqStop | ReqHeader);
    EXPECT_EQ(dlg->startNotices, 0);
    EXPECT_EQ(Cell(0, 1), LoadString(kStringGettingInfo));
    EXPECT_FALSE(dlg->Button(kCmdStart)->isEnabled());
}

TEST_F(Flows, StartGoesThroughToTheMeter) {
    Open(1);
    sim::MeterConfig config;
    // A day of history gives the meter records, which is why the erase question is expected below.
    config.historyDays = 1;
    SimMeter& meter = Simulate(0, config);
    dlg->OnCommand(kCmdConnect);
    // Start needs a known state, and the state is -1 until it has been read over the link.
    ASSERT_TRUE(TickUntil([&] { return Meter(0).MeasurementState() == 0; }));
    boxes.Push(IdYes);
    dlg->OnCommand(kCmdStart);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringAskEraseBeforeStart});
    ASSERT_TRUE(TickUntil([&] { return Meter(0).MeasurementState() == 1; }));
    // Asks the simulated device itself, so the test does not rest only on the program's own copy
    // of the state.
    EXPECT_TRUE(meter.model.Measuring());
    EXPECT_EQ(Cell(0, 1), LoadString(kStringMeasuring));
    EXPECT_EQ(dlg->Button(kCmdStart)->text().toStdString(), LoadString(kStringStopMeasuring));
}

TEST_F(Flows, ExitWithoutMeasuringMetersAsksNothing) {
    Open(2);
    SetKnown(Meter(0), true, 0);
    boxes.Clear();
    dlg->OnCommand(kCmdExit);
    EXPECT_TRUE(boxes.Asked().empty());
    EXPECT_EQ(dlg->quits, 1);
}

// Connects two measuring meters and a stopped one, then notes how many requests each simulated
// meter has received. The tests look only at what arrives after that point, so the traffic of
// connecting does not count.
class ExitWithTwoMeasuring : public Flows {
protected:
    void SetUp() override {
        Open(3);
        sim::MeterConfig config;
        config.measuring = true;
        for (int i : {0, 1}) {
            Simulate(i, config);
            Select(i);
            dlg->OnCommand(kCmdConnect);
        }
        Simulate(2, {});
        Select(2);
        dlg->OnCommand(kCmdConnect);
        ASSERT_TRUE(TickUntil([&] {
            return Meter(0).MeasurementState() == 1 && Meter(1).MeasurementState() == 1 &&
                   Meter(2).MeasurementState() == 0;
        }));
        // Further ticks let the traffic that follows connecting go out before the requests are
        // counted.
        Ticks(20);
        for (auto& [i, sim] : sims) {
            sim->server.Step();  // takes what the last tick sent
            logged[i] = sim->server.Requests().size();
        }
    }
    // The requests that meter i received since the set-up.
    std::vector<std::vector<uint8_t>> Received(int i) {
        // The server has to take what is waiting on its link first, or a request sent by the exit
        // would be missed.
        sims[i]->server.Step();
        const auto& log = sims[i]->server.Requests();
        return {log.begin() + static_cast<long>(logged[i]), log.end()};
    }
    // For each meter, the length of its request log at the end of the set-up, and so the index of
    // the first later request.
    std::map<int, size_t> logged;
};

TEST_F(ExitWithTwoMeasuring, YesStopsEachMeasuringMeterAtOnce) {
    boxes.Push(IdYes);
    dlg->OnCommand(kCmdExit);
    ASSERT_EQ(boxes.AskedIds(), std::vector<int>{kStringAskStopMetersOnExit});
    // The style makes No the default button, so pressing Enter leaves the meters measuring.
    EXPECT_EQ(boxes.Asked().front().second, 0x104u);
    EXPECT_EQ(dlg->quits, 1);
    // Each measuring meter gets exactly one request, a single opcode byte. No tick runs between
    // the command and this check, so the exit has to send the stop itself and cannot leave it to
    // the next poll.
    const std::vector<std::vector<uint8_t>> stop{{static_cast<uint8_t>(Op::StopMeasurement)}};
    EXPECT_EQ(Received(0), stop);
    EXPECT_EQ(Received(1), stop);
    // Meter 2 is connected but not measuring, so it gets no stop.
    EXPECT_TRUE(Received(2).empty());
    EXPECT_FALSE(sims[0]->model.Measuring());
    EXPECT_FALSE(sims[1]->model.Measuring());
}

TEST_F(ExitWithTwoMeasuring, NoLeavesThemMeasuring) {
    boxes.Push(IdNo);
    dlg->OnCommand(kCmdExit);
    EXPECT_EQ(dlg->quits, 1);
    // An empty log for all three shows that declining still quits but sends nothing.
    for (int i : {0, 1, 2}) EXPECT_TRUE(Received(i).empty()) << i;
    EXPECT_TRUE(sims[0]->model.Measuring() && sims[1]->model.Measuring());
}

TEST_F(Flows, VersionDialogLeavesTheWindowAsItWas) {
    // The window starts hidden, so the check below would notice if opening the dialog brought it
    // up.
    Open(0, kShowHidden);
    dlg->OnCommand(kCmdAbout);
    EXPECT_EQ(dlg->aboutDialogs, 1);
    EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
}  // namespace tessun::test
