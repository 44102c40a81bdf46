/*
 * Runs a whole main window against simulated meters on a simulated clock. Open lists the meters,
 * builds the window and starts it, and Simulate puts a server behind a listed address by
 * registering its Unix socket with the socket factory. After that the test steps time itself: each
 * Tick serves the meters, polls the window and moves the clock.
 */
#include "tests/shell/shell_fixture.h"

#include <QTreeWidget>

#include <utility>

#include "meterlink/settings_keys.h"

namespace tessun::test {

// Searches the armed timers afresh after each firing, because the handler may set or kill timers.
// On a tie the lowest id goes first. From time 0, periods 100 and 250 with Advance(300) fire at
// 100, 200, 250 and 300.
void DrivenTimers::Advance(int64_t ms) {
    const int64_t end = nowMs_ + ms;
    for (;;) {
        auto next = armed_.end();
        for (auto it = armed_.begin(); it != armed_.end(); ++it)
            if (it->second.due <= end && (next == armed_.end() || it->second.due < next->second.due)) next = it;
        if (next == armed_.end()) break;
        nowMs_ = next->second.due;
        // The id is copied and the due time moved on before the handler runs, since the handler
        // may erase this entry or set it anew.
        const int id = next->first;
        next->second.due += next->second.period;  // elapses again unless killed or restarted
        if (handler_) handler_(id);
    }
    nowMs_ = end;
}

void ListedMeters::Refresh(std::function<void()> answered) {
    ++refreshes;
    owed_ = std::move(answered);
    if (!holdAnswers) Answer();
}

void ListedMeters::Answer() {
    // Emptied before the call, so the callback may ask for another Refresh and a second Answer
    // does nothing.
    if (owed_) std::exchange(owed_, {})();
}

std::vector<PairedDevice> ListedMeters::Devices() {
    std::vector<PairedDevice> list;
    for (uint64_t address : addresses) list.push_back({address, kMeterDeviceName, true, false});
    return list;
}

CGraph* TestDlg::CreatePage(int tab, QWidget* parent) {
    spies[tab] = new SpyPage(nullptr, nullptr, parent);
    return spies[tab];
}

CSetting* TestDlg::CreateSettingPage(QWidget* parent) {
    return new ScriptedSetting(Env().meters, Env().store, [this] { RefreshMainWindow(0); }, parent);
}

SimMeter::SimMeter(const sim::MeterConfig& config, const Clock& clock, const QString& folder, sim::FaultPlan faults)
    : model(config, clock.Now()), server(model, clock, std::move(faults)) {
    sim::ListenEndpoint listen;
    listen.kind = sim::ListenEndpoint::Kind::Unix;
    listen.path = (folder + QStringLiteral("/meter-%1.sock").arg(config.address, 12, 16, QLatin1Char('0'))).toStdString();
    std::string error;
    EXPECT_TRUE(server.Listen(listen, &error)) << error;
    endpoint.kind = Endpoint::Kind::Unix;
    endpoint.path = listen.path;
}

uint64_t TestAddress(int i) { return 0x025453000001ULL + static_cast<uint64_t>(i); }

void SetKnown(CTessun& meter, bool connected, int measuring) {
    meter.connected = connected ? 1 : 0;
    meter.mode = 0;
    meter.versionMajor = 1;
    meter.versionMinor = 0;
    meter.measureState = measuring;
    meter.requestFlags = 0;
    meter.image[kHeaderWord] = 1;
    // Kept equal to measureState, so the field and the image tell the same state.
    meter.image[kMeasuringState] = static_cast<uint8_t>(measuring);
}

ShellTest::ShellTest() {
    ports.clock = &clock;
    ports.monotonic = &clock;
    ports.store = &store;
    ports.folders = nullptr;
    ports.firmware = nullptr;
    meters = std::make_unique<MeterSet>(&ports);
    // The test steps the ticks and runs no event loop, so no socket is served on readiness: without
    // a gap each answer the tick reads is followed in its own tick, as on the tick alone.
    store.WriteProfileInt(kSectionSetting, kKeyRequestGap, 0);
}

// Members go in reverse order, which would end the simulated meters first; the window and links
// are closed here while their servers still exist.
ShellTest::~ShellTest() {
    dlg.reset();
    for (auto& meter : meters->meters) meter.Close();
}

void ShellTest::Open(int count, int show) {
    // The window gets a pointer to this member, so the value must outlive the call.
    showState = show;
    for (int i = 0; i < count; ++i) devices.addresses.push_back(TestAddress(i));
    ShellEnv env;
    env.meters = meters.get();
    env.store = &store;
    env.timers = &timers;
    env.showState = &showState;
    discovery = std::make_unique<MeterDiscovery>(*meters, devices, &notices);  // a test may renew the records
    env.discover = [this] { discovery->Start(); };
    dlg = std::make_unique<TestDlg>(env);
    QObject::connect(&notices, &QueuedNotices::notice, dlg.get(), &CTessunDlg::OnNotice);
    dlg->OnInitDialog();
    dlg->show();
    HandleNotices();
}

SimMeter& ShellTest::Simulate(int i, sim::MeterConfig config, sim::FaultPlan faults) {
    config.address = TestAddress(i);
    auto& meter = sims[i];
    meter = std::make_unique<SimMeter>(config, clock, folder.path(), std::move(faults));
    sockets.Register(config.address, meter->endpoint);
    return *meter;
}

// The servers step first, so a request sent by this poll is served in the next tick at the
// earliest.
void ShellTest::Tick() {
    for (auto& [i, meter] : sims) meter->server.Step();
    dlg->OnTimer(kTimerPoll);
    clock.Tick();
}

// Setting the current item does not emit itemPressed, so it is emitted by hand. Row i must exist.
void ShellTest::Select(int i) {
    QTreeWidget* list = dlg->DeviceList();
    list->setCurrentItem(list->topLevelItem(i));
    emit list->itemPressed(list->topLevelItem(i), 0);
}

std::string ShellTest::Cell(int row, int column) const {
    QTreeWidgetItem* item = dlg->DeviceList()->topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string("<no row>");
}

}  // namespace tessun::test
