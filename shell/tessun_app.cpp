#include "tessun_app.h"

#include <QApplication>

#include <iostream>

#include "bridge_host.h"
#include "end_signals.h"
#include "env_meters.h"
#include "power_events.h"
#include "tray_watch.h"
#include "tessun_dlg.h"

namespace tessun {
namespace {
constexpr int kShowNormal = 1;
}  // namespace

QString CommandLineOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments.join(QLatin1Char(' '));
}

bool StartsHidden(const QString& commandLine) {
    return commandLine.contains(QStringLiteral("-hide"), Qt::CaseSensitive);
}

CTessunApp::CTessunApp(const QString& line) : commandLine(line), showState(kShowNormal) {}

CTessunApp::~CTessunApp() = default;

int CTessunApp::Run() {
    InitInstance();
    return ExitInstance();
}

bool CTessunApp::InitInstance() {
    if (!instance_.Acquire()) {
        // Another instance runs: it shows its real-time page and comes to the front, on Wayland
        // with the token that the launcher gave this start.
        instance_.SendToRunning(kCmdRealTimePage, qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
        return false;
    }
    meters = std::make_unique<MeterSet>(&ports_);
    for (int i = meters->meterCount; i < kMeterSlots; ++i) {
        CTessun& record = meters->meters[i];
        record.Close();
        record.TakeMeter(0);
    }
    devices_ = CreatePairedDeviceSource(sockets_);
    discovery_ = std::make_unique<MeterDiscovery>(*meters, *devices_, &notices_);
    if (StartsHidden(commandLine)) showState = kShowHidden;
    RunMainWindow();
    return false;
}

void CTessunApp::RunMainWindow() {
    QtTimerHost timers;
    // Publishes the meters to the broker named in the settings; says offline when it goes.
    BridgeHost bridge(*meters, store_, std::cerr);
    QObject::connect(&bridge, &BridgeHost::ended, [] { QCoreApplication::exit(0); });
    ShellEnv env;
    env.meters = meters.get();
    env.store = &store_;
    env.timers = &timers;
    env.showState = &showState;
    env.discover = [this] { discovery_->Start(); };
    env.bridge = &bridge;

    CTessunDlg window(env);
    QObject::connect(&notices_, &QueuedNotices::notice, &window, &CTessunDlg::OnNotice);
    PowerEvents power;
    QObject::connect(&power, &PowerEvents::powerEvent, &window, &CTessunDlg::OnPowerBroadcast);
    TrayWatch tray;
    QObject::connect(&tray, &TrayWatch::hostsChanged, &window, &CTessunDlg::OnTrayAvailability);
    window.OnInitDialog();
    window.OnTrayAvailability(tray.Hosts());
    QObject::connect(&instance_, &SingleInstance::commandReceived, &window, &CTessunDlg::OnHandOver);
    instance_.Listen();
    bridge.Rebuild();
    // The session's end and the end signals end the program as the exit command does, without
    // its question (nothing is stopped), once the bridge has said offline and disconnected.
    EndSignals ends;
    QObject::connect(&ends, &EndSignals::endRequested, &bridge, &BridgeHost::End);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &bridge, &BridgeHost::End);
    window.show();
    QApplication::exec();
    timers.SetHandler({});
}

int CTessunApp::ExitInstance() {
    discovery_.reset();
    if (meters) {
        for (int i = 0; i < meters->meterCount; ++i) meters->meters[i].Close();
        meters.reset();
    }
    instance_.Release();
    return 0;
}

}  // namespace tessun
