#include "shell/window_app.h"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <memory>

#include "shell/bridge_host.h"
#include "shell/end_signals.h"
#include "platform/power_events.h"
#include "shell/tessun_dlg.h"
#include "shell/timer_host.h"
#include "platform/tray_watch.h"

namespace tessun {
namespace {
constexpr int kShowNormal = 1;
}  // namespace

WindowApp::WindowApp(const QString& commandLine) : CTessunApp(commandLine), showState(kShowNormal) {}

int WindowApp::OtherInstanceRuns() {
    // The running window shows its real-time page and comes to the front, on Wayland with the
    // token that the launcher gave this start.
    if (instance_.SendToRunning(kCmdRealTimePage, qEnvironmentVariable("XDG_ACTIVATION_TOKEN"))) return 0;
    // The headless service holds the lock and takes no hand-over.
    std::cerr << "tessun: another tessun of this user holds the lock and takes no hand-over (the headless "
                 "service? systemctl --user stop tessun-headless); only one of them can reach the meters\n";
    return 1;
}

void WindowApp::RunInstance() {
    if (StartsHidden(commandLine)) showState = kShowHidden;
    QtTimerHost timers;
    // The window's exit command ends the program through the bridge's clean end.
    StartBridge();
    ShellEnv env;
    env.meters = meters.get();
    env.store = &store_;
    env.timers = &timers;
    env.showState = &showState;
    env.discover = [this] { discovery_->Start(); };
    env.bridge = bridge_.get();

    CTessunDlg window(env);
    QObject::connect(&notices_, &QueuedNotices::notice, &window, &CTessunDlg::OnNotice);
    TrayWatch tray;
    QObject::connect(&tray, &TrayWatch::hostsChanged, &window, &CTessunDlg::OnTrayAvailability);
    window.OnInitDialog();
    window.OnTrayAvailability(tray.Hosts());
    QObject::connect(&instance_, &SingleInstance::commandReceived, &window, &CTessunDlg::OnHandOver);
    instance_.Listen();
    // The session's end and the end signals end the program as the exit command does, without
    // its question.
    EndOnSignals();
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this] { End(); });
    window.show();
    // The buses are reached in the event loop's first turn, once the window has been asked to
    // map: the StatusNotifier host is asked for asynchronously anyway, and no power event is
    // due in the first milliseconds.
    std::unique_ptr<PowerEvents> power;
    QTimer::singleShot(0, &window, [&] {
        power = std::make_unique<PowerEvents>();
        QObject::connect(power.get(), &PowerEvents::powerEvent, &window, &CTessunDlg::OnPowerBroadcast);
        tray.WatchStatusNotifier();
    });
    QApplication::exec();
    bridge_.reset();
    timers.SetHandler({});
}

}  // namespace tessun
