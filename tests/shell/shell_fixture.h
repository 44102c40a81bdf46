// Shared pieces of the shell tests: a test clock, timers the test drives, an in-memory store,
// simulated meters on Unix sockets, spy pages and a main window whose dialogs are counted.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meterlink/discovery.h"
#include "views/graph.h"
#include "tests/support/memory_store.h"
#include "sim/meter_model.h"
#include "sim/meter_server.h"
#include "platform/message_box.h"
#include "meterlink/meters.h"
#include "platform/platform_ports.h"
#include "shell/queued_notices.h"
#include "tests/support/scripted_messages.h"
#include "settings/setting.h"
#include "shell/tessun_dlg.h"
#include "tests/support/test_clock.h"
#include "shell/timer_host.h"

namespace tessun::test {

// Timers on a test's time line: Advance fires every timer whose time has come, in order.
class DrivenTimers : public TimerHost {
public:
    void SetHandler(std::function<void(int)> handler) override { handler_ = std::move(handler); }
    void SetTimer(int id, int periodMs) override { armed_[id] = {periodMs, nowMs_ + periodMs}; }
    void KillTimer(int id) override { armed_.erase(id); }
    bool IsActive(int id) const override { return armed_.count(id) != 0; }
    int Period(int id) const { return IsActive(id) ? armed_.at(id).period : -1; }
    void Advance(int64_t ms);

private:
    struct Armed {
        int period;
        int64_t due;
    };
    std::function<void(int)> handler_;
    std::map<int, Armed> armed_;
    int64_t nowMs_ = 0;
};

// A paired-device list of meters named "TESSUN"; it answers at once, or when the test says
// (Answer) while it holds its answers.
class ListedMeters : public PairedDeviceSource {
public:
    void Refresh(std::function<void()> answered) override;
    int RadioCount() override { return 1; }
    std::vector<PairedDevice> Devices() override;
    void Answer();
    std::vector<uint64_t> addresses;
    bool holdAnswers = false;
    int refreshes = 0;

private:
    std::function<void()> owed_;
};

// The settings page with its file dialog answered by the test.
class ScriptedSetting : public CSetting {
public:
    using CSetting::CSetting;
    std::function<QString()> choosePicture;  // the chosen file; empty for cancel
    int dialogsShown = 0;

protected:
    QString ChoosePictureFile(const QStringList&) override {
        ++dialogsShown;
        return choosePicture ? choosePicture() : QString();
    }
};

// A page that records the reload of every refresh.
class SpyPage : public CGraph {
public:
    SpyPage(MeterSet* meters, ProfileStore* store, QWidget* parent) : CGraph(129, meters, store, parent) {}
    void RefreshPage(int reload) override { refreshes.push_back(reload); }
    std::vector<int> refreshes;
};

class TestDlg : public CTessunDlg {
public:
    using CTessunDlg::CTessunDlg;
    SpyPage* Spy(int tab) const { return spies[tab]; }
    ScriptedSetting* Settings() const { return static_cast<ScriptedSetting*>(SettingPage()); }
    std::array<SpyPage*, kTabCount> spies{};
    int startNotices = 0;
    int aboutDialogs = 0;
    int menusShown = 0;
    int menuChoice = 0;  // what the tray menu answers
    int quits = 0;
    std::function<void()> whileStartNotice;  // runs inside the start notice's nested loop

protected:
    CGraph* CreatePage(int tab, QWidget* parent) override;
    CSetting* CreateSettingPage(QWidget* parent) override;
    void RunStartNotice() override {
        ++startNotices;
        if (whileStartNotice) whileStartNotice();
    }
    void RunAboutDialog() override { ++aboutDialogs; }
    int TrackTrayMenu(QMenu&) override {
        ++menusShown;
        return menuChoice;
    }
    void Quit() override { ++quits; }
};

// One simulated meter served on a Unix socket in the test's folder.
struct SimMeter {
    SimMeter(const sim::MeterConfig& config, const Clock& clock, const QString& folder,
             sim::FaultPlan faults = sim::FaultPlan());
    sim::MeterModel model;
    sim::MeterServer server;
    Endpoint endpoint;
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest();
    ~ShellTest() override;

    // Lists count meters (addresses 0x025453000001 upwards), opens the window and handles the
    // notices that discovery posted.
    void Open(int count, int showState = 1);
    // A simulated meter for listed meter i; connects meter i's sockets to it.
    SimMeter& Simulate(int i, sim::MeterConfig config, sim::FaultPlan faults = sim::FaultPlan());
    // One poll tick after stepping every simulated meter; the clock moves on 100 ms.
    void Tick();
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) Tick();
    }
    // Ticks until the condition holds; false after limit ticks.
    template <typename Condition>
    bool TickUntil(Condition condition, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            if (condition()) return true;
            Tick();
        }
        return condition();
    }
    void HandleNotices() { QCoreApplication::processEvents(); }
    // Selects row i as a click on it would.
    void Select(int i);
    CTessun& Meter(int i) { return meters->meters[i]; }
    std::string Cell(int row, int column) const;

    // Answers every box of the test (none may wait for a person).
    ScriptedMessages boxes;
    QTemporaryDir folder;
    TestClock clock;
    MemoryStore store;
    QueuedNotices notices;
    // The real sockets and link trace; the clock and the store are the test's, and a test that
    // saves files or updates firmware puts in its own folder and image.
    PlatformPorts platform{&notices};
    EndpointSocketFactory& sockets = platform.sockets;
    LinkPorts& ports = platform.ports;
    std::unique_ptr<MeterSet> meters;
    ListedMeters devices;
    std::unique_ptr<MeterDiscovery> discovery;
    DrivenTimers timers;
    int showState = 1;
    std::unique_ptr<TestDlg> dlg;
    std::map<int, std::unique_ptr<SimMeter>> sims;
};

uint64_t TestAddress(int i);

// A record that looks the way the link leaves it after reading a meter: connected or not,
// normal mode, measuring or stopped (no socket is needed for what the window shows).
void SetKnown(CTessun& meter, bool connected, int measuring);

}  // namespace tessun::test
