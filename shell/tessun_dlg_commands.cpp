// The user's commands: Search, Connect, Start, the page commands, the version dialog, exit.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>

#include "settings/about_dlg.h"
#include "settings/bridge_dlg.h"
#include "shell/bridge_host.h"
#include "platform/message_box.h"
#include "meterlink/settings_keys.h"
#include "settings/start_dlg.h"
#include "shell/tab_control.h"
#include "shell/tessun_dlg.h"

namespace tessun {
namespace {

// Whether the meter holds recorded data: any of its rings has records.
bool HoldsRecords(const CTessun& meter) {
    return meter.DayRingCount() > 0 || meter.HourRingCount() > 0 || meter.MinuteRingCount() > 0;
}

}  // namespace

void CTessunDlg::OnCommand(int id) {
    switch (id) {
    case kCmdSearch: OnSearch(); return;
    case kCmdConnect: OnConnect(); return;
    case kCmdStart: OnStart(); return;
    case kCmdAbout: RunAboutDialog(); return;
    case kCmdBridgeSettings: RunBridgeDialog(); return;
    case kCmdExit: OnExit(); return;
    default: break;
    }
    if (id >= kCmdRealTimePage && id <= kCmdFileDisplayPage) OnPage(id - kCmdRealTimePage);
}

void CTessunDlg::OnHandOver(int command, const QString& activationToken) {
    if (command != kCmdRealTimePage) return;  // a later start asks for nothing else
    // Qt's Wayland shell activates the window with the token it finds in the environment; one
    // it did not use (a compositor without activation) must not reach programs started later.
    const bool withToken = !activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (withToken) qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    OnCommand(command);
    BringToFront();
    if (withToken) qunsetenv("XDG_ACTIVATION_TOKEN");
}

void CTessunDlg::OnSearch() {
    Button(kCmdSearch)->setEnabled(false);
    if (env_.discover) env_.discover();
}

void CTessunDlg::OnConnect() {
    MeterSet& m = *env_.meters;
    if (CTessun* s = m.selected) {
        if (s->IsConnected() || s->Retrying()) {
            reconnect_.Forget(*s);
            s->Disconnect();
        } else {
            if (LinksInUse(m) >= kMaxConnected) {
                ShowMessage(kStringTooManyConnected, MbIconExclamation | MbOk);
            } else {
                s->RequestConnect();
                reconnect_.KeepConnected(m);  // a meter that takes the link at once is kept at once
                poll_.Resume();
            }
        }
    }
    RefreshMainWindow(0);
}

void CTessunDlg::OnStart() {
    MeterSet& m = *env_.meters;
    if (m.selected) {
        const int state = m.selected->MeasurementState();
        if (state == 1) {
            // The selected meter is read again after each box: polls run while it is open.
            if (ShowMessage(kStringAskStop, MbYesNo) == IdYes && m.selected) m.selected->Stop();
        } else if (state == 0) {
            if (!env_.store || env_.store->GetProfileInt(kSectionSetting, kKeyStartNotice, 0) == 0) RunStartNotice();
            // A meter that went away while the notice was open is asked about no more.
            if (m.selected && HoldsRecords(*m.selected)) {
                // No is the default: Enter, pressed to get past the start notice, keeps the history.
                const int answer = ShowMessage(kStringAskEraseBeforeStart, MbYesNoCancel | MbDefaultButton2);
                if (m.selected && answer == IdYes) m.selected->StartWithErase();
                if (m.selected && answer == IdNo) m.selected->Start();
            } else if (m.selected && ShowMessage(kStringAskStart, MbYesNo) == IdYes && m.selected) {
                m.selected->Start();
            }
        }
    }
    RefreshMainWindow(0);
}

void CTessunDlg::OnPage(int tab) {
    tabs_->SetCurSel(tab);
    OnTabChanged();
    ShowWindowNow();
}

void CTessunDlg::OnExit() {
    MeterSet& m = *env_.meters;
    auto measuring = [&m](int i) { return m.meters[i].IsConnected() && m.meters[i].MeasurementState() == 1; };
    bool any = false;
    for (int i = 0; i < m.meterCount; ++i) any = any || measuring(i);
    if (any && ShowMessage(kStringAskStopMetersOnExit, MbYesNo | MbDefaultButton2) == IdYes) {
        const Payload stop = EncodeFixed(Op::StopMeasurement);
        for (int i = 0; i < m.meterCount; ++i)
            if (measuring(i)) m.meters[i].SendFrame(stop);
    }
    Quit();
}

void CTessunDlg::RunStartNotice() {
    CStartDlg notice(env_.store, this);
    notice.exec();
}

void CTessunDlg::RunAboutDialog() {
    CAboutDlg about(this);
    about.exec();
}

void CTessunDlg::RunBridgeDialog() {
    CBridgeDlg settings(env_.store, this);
    if (BridgeHost* bridge = env_.bridge) {
        const auto show = [&settings, bridge] { settings.ShowLinkState(bridge->LinkState()); };
        show();
        connect(bridge, &BridgeHost::linkStateChanged, &settings, show);
        connect(&settings, &CBridgeDlg::applied, bridge, &BridgeHost::Rebuild);
    }
    settings.exec();
}

// The bridge's clean end comes first (its owner then ends the loop). The loop is ended
// unconditionally: quit() would first ask every window to close, and this window refuses (it
// only hides), which could drop the quit.
void CTessunDlg::Quit() {
    if (env_.bridge)
        env_.bridge->End();
    else
        QCoreApplication::exit(0);
}

}  // namespace tessun
