// The poll tick, its dispatch of the event word, the request timers and suspend/resume.
#include <QPushButton>

#include "platform/message_box.h"
#include "platform/power_events.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"
#include "shell/tab_control.h"

namespace tessun::test {
namespace {

class PollLoop : public ShellTest {
protected:
    // Meter i wants a connection to an endpoint where nothing listens.
    void ConnectNowhere(int i) {
        Endpoint nowhere;
        nowhere.kind = Endpoint::Kind::Unix;
        nowhere.path = folder.filePath(QStringLiteral("nobody-%1.sock").arg(i)).toStdString();
        sockets.Register(Meter(i).address, nowhere);
        Meter(i).reconnect = 1;
    }
    // Connects meter i to its simulated meter and ticks until its state is known.
    void ConnectSimulated(int i) {
        Select(i);
        dlg->OnCommand(kCmdConnect);
        ASSERT_TRUE(TickUntil([&] { return Meter(i).MeasurementState() != -1; })) << "meter " << i;
    }
};

TEST_F(PollLoop, TimersStartInOrderWithTheirPeriods) {
    Open(0);
    EXPECT_EQ(timers.Period(kTimerPoll), 100);
    EXPECT_EQ(timers.Period(kTimerRealTime), 1000);
    EXPECT_EQ(timers.Period(kTimerKeepAlive), 5000);
    EXPECT_EQ(timers.Period(kTimerReread), 30000);
}

TEST_F(PollLoop, AttemptsGivenUpInOneTickShowOneMessage) {
    Open(3);
    boxes.Clear();
    bool pollArmedWhileOpen = false;
    boxes.whileOpen = [&](int) { pollArmedWhileOpen = timers.IsActive(kTimerPoll); };
    ConnectNowhere(0);
    ConnectNowhere(1);
    Tick();  // both sockets are created; the connects fail at once
    clock.Pass(11);
    dlg->OnTimer(kTimerPoll);
    ASSERT_EQ(boxes.AskedIds(), std::vector<int>{kStringConnectFailed});
    EXPECT_EQ(boxes.Asked().front().second, 0x30u);
    EXPECT_FALSE(pollArmedWhileOpen);  // nothing is left to poll: the loop sleeps
    EXPECT_FALSE(Meter(0).reconnect || Meter(1).reconnect);

    // An attempt given up in a later tick shows its own message.
    ConnectNowhere(2);
    Tick();
    clock.Pass(11);
    dlg->OnTimer(kTimerPoll);
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringConnectFailed, kStringConnectFailed}));
    EXPECT_EQ(Cell(2, 1), LoadString(kStringDisconnect));
}

TEST_F(PollLoop, NothingIsPolledUntilTheListIsReady) {
    Open(1);
    ConnectNowhere(0);
    meters->listReady = 0;
    dlg->OnTimer(kTimerPoll);
    EXPECT_EQ(Meter(0).socket, nullptr);
    EXPECT_TRUE(timers.IsActive(kTimerPoll));
    meters->listReady = 1;
    dlg->OnTimer(kTimerPoll);
    EXPECT_NE(Meter(0).socket, nullptr);
}

TEST_F(PollLoop, AnUnselectedMetersEventsRefreshOnlyTheList) {
    Open(2);
    sim::MeterConfig config;
    config.measuring = true;
    config.historyDays = 1;
    Simulate(1, config);
    dlg->OnCommand(kCmdRealTimePage + kSettingsTab);  // no graph page is current
    Select(1);
    dlg->OnCommand(kCmdConnect);
    Select(0);
    for (int tab : {0, 1, 2, 3, 5}) dlg->Spy(tab)->refreshes.clear();
    ASSERT_TRUE(TickUntil([&] { return Meter(1).minuteProgress > 0 && Meter(1).MeasurementState() == 1; }));
    dlg->OnTimer(kTimerRealTime);
    ASSERT_TRUE(TickUntil([&] { return Meter(1).power != 0; }));
    for (int tab : {0, 1, 2, 3, 5}) EXPECT_TRUE(dlg->Spy(tab)->refreshes.empty()) << tab;
    EXPECT_EQ(Cell(1, 1), LoadString(kStringMeasuring));
    EXPECT_EQ(meters->selectedIndex, 0);
}

TEST_F(PollLoop, MinuteRingDataRefreshesTheHourPageWhileAnotherTabIsShown) {
    Open(1);
    sim::MeterConfig config;
    config.measuring = true;
    config.historyDays = 1;
    Simulate(0, config);
    ConnectSimulated(0);
    ASSERT_EQ(dlg->Tabs()->GetCurSel(), 0);
    for (int tab : {0, 1, 2, 3, 5}) dlg->Spy(tab)->refreshes.clear();
    // Each ring's fetched blocks refresh that ring's page in their tick, the tab not shown.
    int minuteBlocks = 0;
    for (int i = 0; i < 3000 && Meter(0).minuteProgress < Meter(0).MinuteRingCount(); ++i) {
        const int32_t progress[] = {Meter(0).minuteProgress, Meter(0).hourProgress, Meter(0).dayProgress};
        size_t before[4];
        for (int tab : {1, 2, 3}) before[tab] = dlg->Spy(tab)->refreshes.size();
        Tick();
        const int32_t after[] = {Meter(0).minuteProgress, Meter(0).hourProgress, Meter(0).dayProgress};
        for (int ring = 0; ring < 3; ++ring) {
            if (after[ring] == progress[ring]) continue;
            EXPECT_EQ(dlg->Spy(ring + 1)->refreshes.size(), before[ring + 1] + 1) << "ring " << ring;
            if (ring == 0) ++minuteBlocks;
        }
    }
    EXPECT_GT(minuteBlocks, 0);
    EXPECT_EQ(Meter(0).minuteProgress, Meter(0).MinuteRingCount());
    for (int tab : {1, 2, 3})
        for (int reload : dlg->Spy(tab)->refreshes) EXPECT_EQ(reload, 0);
    EXPECT_TRUE(dlg->Spy(5)->refreshes.empty());

    // A real-time reading refreshes the real-time page once in its tick, whether it is the
    // current page (with the window) or not (by the dispatch).
    for (int tab : {0, 2}) {
        dlg->OnCommand(kCmdRealTimePage + tab);
        clock.Pass(1);
        dlg->OnTimer(kTimerRealTime);
        bool arrived = false;
        for (int i = 0; i < 200 && !arrived; ++i) {
            const size_t before = dlg->Spy(0)->refreshes.size();
            const int samples = Meter(0).sampleCount;
            Tick();
            if (Meter(0).sampleCount > samples) {
                arrived = true;
                EXPECT_EQ(dlg->Spy(0)->refreshes.size() - before, 1u) << "tab " << tab;
            }
        }
        EXPECT_TRUE(arrived) << "tab " << tab;
    }
}

// Which request bits each timer adds to a connected meter.
struct RequestCase {
    const char* what;
    int timer;
    int measuring;  // -1: not yet known
    uint32_t before;
    uint32_t after;
};

TEST_F(PollLoop, RequestTimersQueueByMeasurementState) {
    const RequestCase cases[] = {
        {"real time while measuring", kTimerRealTime, 1, 0, ReqRealTime},
        {"no real time while stopped", kTimerRealTime, 0, 0, 0},
        {"re-read while measuring", kTimerReread, 1, ReqRealTime, ReqRealTime | ReqPeriodicReread},
        {"no re-read while stopped", kTimerReread, 0, 0, 0},
        {"keep-alive while stopped and idle", kTimerKeepAlive, 0, 0, ReqKeepAlive},
        {"no keep-alive with a request pending", kTimerKeepAlive, 0, ReqRealTime, ReqRealTime},
        {"no keep-alive while measuring", kTimerKeepAlive, 1, 0, 0},
        {"nothing while the state is unknown", kTimerRealTime, -1, 0, 0},
        {"no keep-alive while the state is unknown", kTimerKeepAlive, -1, 0, 0},
    };
    Open(1);
    for (const RequestCase& c : cases) {
        SetKnown(Meter(0), true, c.measuring < 0 ? 0 : c.measuring);
        if (c.measuring < 0) Meter(0).measureState = -1;
        Meter(0).requestFlags = c.before;
        dlg->OnTimer(c.timer);
        EXPECT_EQ(Meter(0).requestFlags, c.after) << c.what;
        EXPECT_TRUE(timers.IsActive(c.timer)) << c.what;
    }
    SetKnown(Meter(0), false, 0);
    dlg->OnTimer(kTimerKeepAlive);
    EXPECT_EQ(Meter(0).requestFlags, 0u) << "a meter that is not connected";
}

TEST_F(PollLoop, TimersRunOnTheirPeriodsAndAStrangeIdStopsForGood) {
    Open(1);
    SetKnown(Meter(0), true, 1);
    timers.Advance(999);
    EXPECT_EQ(Meter(0).requestFlags & ReqRealTime, 0u);
    timers.Advance(1);
    EXPECT_NE(Meter(0).requestFlags & ReqRealTime, 0u);
    EXPECT_EQ(timers.Period(kTimerRealTime), 1000);
    timers.SetTimer(999, 10);
    dlg->OnTimer(999);
    EXPECT_FALSE(timers.IsActive(999));
}

// After a resume the meter may not be back at once (an adapter powering up, a meter restarting):
// attempts follow each other until it is, without message kStringConnectFailed.
TEST_F(PollLoop, AfterAResumeAMeterBackOnlyLaterIsConnectedWithoutAMessage) {
    Open(1);
    Simulate(0, {});
    ConnectSimulated(0);
    dlg->OnPowerBroadcast(kPowerSuspend);
    sims.erase(0);  // the meter does not answer yet
    dlg->OnPowerBroadcast(kPowerResume);
    boxes.Clear();
    Ticks(30 * 10);
    EXPECT_TRUE(boxes.AskedIds().empty());
    EXPECT_TRUE(Meter(0).reconnect);
    Simulate(0, {});
    ASSERT_TRUE(TickUntil([&] { return Meter(0).IsConnected(); }, 200));
    EXPECT_TRUE(boxes.AskedIds().empty());
}

TEST_F(PollLoop, TheTimersSleepWhileNoMeterIsConnectedOrConnectingAndWakeWhenOneIs) {
    constexpr int kLoopTimers[] = {kTimerPoll, kTimerRealTime, kTimerKeepAlive, kTimerReread};
    const auto running = [this, &kLoopTimers] {
        int count = 0;
        for (int id : kLoopTimers) count += timers.IsActive(id) ? 1 : 0;
        return count;
    };
    Open(2);
    Simulate(0, {});
    timers.Advance(30000);
    EXPECT_EQ(running(), 0) << "timers run with no meter connected";

    Select(0);
    dlg->OnCommand(kCmdConnect);
    EXPECT_EQ(running(), 4) << "a connection being made wakes the loop";
    ASSERT_TRUE(TickUntil([&] { return Meter(0).MeasurementState() != -1; }));
    timers.Advance(30000);
    EXPECT_EQ(running(), 4);
    EXPECT_EQ(timers.Period(kTimerPoll), 100);

    dlg->OnCommand(kCmdConnect);  // disconnects
    timers.Advance(30000);
    EXPECT_EQ(running(), 0);

    // A resume that finds meters to connect again wakes the loop too.
    Meter(1).reconnect = 1;
    dlg->OnPowerBroadcast(kPowerResume);
    EXPECT_EQ(running(), 4);
}

TEST_F(PollLoop, SuspendAndResumeReconnectEveryConnectedMeter) {
    Open(3);
    Simulate(0, {});
    Simulate(1, {});
    ConnectSimulated(0);
    ConnectSimulated(1);
    dlg->OnPowerBroadcast(kPowerSuspend);
    EXPECT_TRUE(Meter(0).IsConnected() && Meter(0).reconnect && Meter(1).reconnect);
    EXPECT_FALSE(Meter(2).reconnect);
    dlg->OnPowerBroadcast(kPowerResume);
    for (int i : {0, 1}) {
        EXPECT_FALSE(Meter(i).IsConnected()) << i;
        EXPECT_TRUE(Meter(i).reconnect) << i;
        EXPECT_EQ(Cell(i, 1), LoadString(kStringDisconnect)) << i;
    }
    EXPECT_TRUE(dlg->Button(kCmdConnect)->isEnabled()) << "an automatic reconnection can be ended";
    // Connected again: the meters' servers took the new links.
    EXPECT_TRUE(TickUntil([&] { return sims[0]->server.Connections() == 2 && sims[1]->server.Connections() == 2; }));
    EXPECT_TRUE(Meter(0).IsConnected() && Meter(1).IsConnected());
    EXPECT_FALSE(Meter(2).IsConnected());
}

}  // namespace
}  // namespace tessun::test
