/*
 * Runs the meters without a window: discovery lists them, ConnectListed starts the links and the
 * bridge, and the poll loop keeps them going until the event loop exits. Progress arrives through
 * two paths, the discovery's notices in OnNotice and the poll loop's callbacks, which lead to
 * LogChanges. The two share seen_, which holds the last reported state of each meter the service
 * connects.
 */
#include "shell/headless.h"

#include <QCoreApplication>

#include <cstdlib>
#include <sstream>

#include "shell/bridge_host.h"
#include "shell/end_signals.h"
#include "platform/env_meters.h"
#include "platform/power_events.h"
#include "resources/string_table.h"
#include "shell/timer_host.h"

namespace tessun {
namespace {

// The paired meters that the settings name, in the system's order.
class NamedMeterSource : public PairedDeviceSource {
public:
    NamedMeterSource(std::unique_ptr<PairedDeviceSource> all, std::set<uint64_t> named)
        : all_(std::move(all)), named_(std::move(named)) {}
    void Refresh(std::function<void()> answered) override { all_->Refresh(std::move(answered)); }
    bool StackFound() override { return all_->StackFound(); }
    int RadioCount() override { return all_->RadioCount(); }
    // Filters at each call, so the result follows whatever the wrapped source lists at that time.
    std::vector<PairedDevice> Devices() override {
        std::vector<PairedDevice> devices;
        for (const PairedDevice& device : all_->Devices())
            if (named_.count(device.address)) devices.push_back(device);
        return devices;
    }

private:
    std::unique_ptr<PairedDeviceSource> all_;
    std::set<uint64_t> named_;
};

}  // namespace

std::set<uint64_t> NamedMeters(ProfileStore& store, std::ostream& log) {
    std::set<uint64_t> named;
    std::istringstream entries(store.GetProfileString("HEADLESS", "METERS", ""));
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::string digits;
        for (const char c : entry)
            if (c != ':' && c != ' ' && c != '\t') digits += c;
        // Empty entries, as a trailing comma or two in a row leave, are passed over without a
        // message.
        if (digits.empty()) continue;
        // Zero is refused like unreadable text; a bad entry is logged and the rest still count. An
        // address named twice is held once.
        if (const auto address = ParseAddressText(digits); address && *address != 0)
            named.insert(*address);
        else
            log << "tessun: HEADLESS/METERS: not a meter address, skipped: " << entry << '\n';
    }
    return named;
}

HeadlessApp::HeadlessApp(const QString& commandLine, std::ostream& log) : CTessunApp(commandLine), log_(log) {}

int HeadlessApp::OtherInstanceRuns() {
    log_ << "tessun: another tessun of this user runs (the window or the headless service); "
            "only one of them can reach the meters: end it first\n";
    return kExitOtherInstance;
}

std::unique_ptr<PairedDeviceSource> HeadlessApp::CreateDeviceSource() {
    auto all = CTessunApp::CreateDeviceSource();
    const char* simulated = std::getenv("TESSUN_METERS");
    // An empty variable counts as unset. Simulated meters are not filtered by the settings.
    if (simulated && *simulated) return all;
    std::set<uint64_t> named = NamedMeters(store_, log_);
    // With no usable name in the settings, the source stays unfiltered.
    if (named.empty()) return all;
    return std::make_unique<NamedMeterSource>(std::move(all), std::move(named));
}

void HeadlessApp::RunInstance() {
    QtTimerHost timers;
    // The loop lives on this stack frame, so loop_ is valid only until the event loop returns.
    PollLoop loop(*meters, timers, *this, RequestGapMs(&store_));
    loop_ = &loop;
    timers.SetHandler([&loop](int id) { loop.OnTimer(id); });
    QObject::connect(&notices_, &QueuedNotices::notice,
                     [this](int stringId, unsigned, const QString& argument) { OnNotice(stringId, argument); });
    PowerEvents power;
    QObject::connect(&power, &PowerEvents::powerEvent, [&loop](int event) { loop.OnPowerEvent(event); });
    EndOnSignals();
    log_ << "tessun: headless service started\n";
    // Started after the notices are connected, since the closing one triggers ConnectListed.
    discovery_->Start();
    QCoreApplication::exec();
    bridge_.reset();
    // The handler refers to loop, which is destroyed before timers; clearing it keeps a late timer
    // from reaching a dead object.
    timers.SetHandler({});
    loop_ = nullptr;
}

void HeadlessApp::OnNotice(int stringId, const QString& argument) {
    // A notice with a string id is text for the log; id 0 marks a list refresh.
    if (stringId != 0) {
        QString text = LoadQString(stringId);
        if (!argument.isEmpty()) text = text.arg(argument);
        log_ << "tessun: " << text.simplified().toStdString() << '\n';
        return;
    }
    // The closing list refresh of the discovery: the meters are listed.
    if (!connecting_ && meters->listReady == 1) ConnectListed();
}

void HeadlessApp::ConnectListed() {
    // Never cleared, so later list refreshes do not connect the meters again.
    connecting_ = true;
    if (meters->meterCount == 0) {
        log_ << "tessun: no meter to connect to\n";
        QCoreApplication::exit(kExitNoMeter);
        return;
    }
    for (CTessun& record : meters->meters) record.retryWithoutLimit = true;
    for (int i = 0; i < meters->meterCount && i < kMaxConnected; ++i) {
        CTessun& meter = meters->meters[i];
        // Retried like a lost link from the first attempt on: a meter away at the start is
        // connected once it is back.
        meter.ReconnectAutomatically();
        // This entry is what makes LogChanges follow the meter; those without one are skipped
        // there. Starting as Retrying keeps the first attempt from being logged as a lost link.
        seen_[meter.address].view = LinkView::Retrying;
        log_ << "tessun: meter " << meter.AddressText() << ": connecting\n";
    }
    for (int i = kMaxConnected; i < meters->meterCount; ++i)
        log_ << "tessun: meter " << meters->meters[i].AddressText() << ": not connected, four are\n";
    // Comes after the meters are set to reconnect, because a tick that finds none connected or
    // connecting does not restart the poll timer.
    loop_->Resume();
    StartBridge();
}

// True makes the poll loop call MetersChanged after its tick, so only status events lead to a look
// at the links.
bool HeadlessApp::MeterPolled(int, uint32_t events) { return (events & EvStatus) != 0; }

void HeadlessApp::MetersChanged(int) { LogChanges(); }

void HeadlessApp::AttemptsGivenUp() { LogChanges(); }

void HeadlessApp::LogChanges() {
    for (int i = 0; i < meters->meterCount; ++i) {
        const CTessun& meter = meters->meters[i];
        const auto it = seen_.find(meter.address);
        if (it == seen_.end()) continue;
        Seen& seen = it->second;
        // The first match wins: a retrying meter counts as Retrying even when reconnect is set
        // too.
        const LinkView now = meter.IsConnected() ? LinkView::Connected
                             : meter.Retrying()   ? LinkView::Retrying
                             : meter.reconnect    ? LinkView::Connecting
                                                  : LinkView::Idle;
        if (now == seen.view) continue;
        const char* what = nullptr;
        // A link that comes up, drops and returns logs "connected", "lost, reconnecting" and
        // "reconnected". A change between Retrying and Connecting logs nothing but is still
        // remembered.
        if (now == LinkView::Connected)
            what = seen.everConnected ? "reconnected" : "connected";
        else if (now == LinkView::Idle)
            what = "given up";
        else if (seen.view == LinkView::Connected)
            what = "lost, reconnecting";
        if (what) log_ << "tessun: meter " << meter.AddressText() << ": " << what << '\n';
        // Set after the text is chosen, or the first link would read "reconnected".
        if (now == LinkView::Connected) seen.everConnected = true;
        seen.view = now;
    }
    // The lines end in a plain newline, so without this they could wait in the stream's buffer.
    log_.flush();
}

}  // namespace tessun
