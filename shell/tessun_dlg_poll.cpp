// What the main window makes of the poll loop's reports (its list, its pages and the
// failed-connection message), and the window's own timers beside the loop's.
#include <QWidget>

#include "views/graph.h"
#include "platform/message_box.h"
#include "resources/string_ids.h"
#include "shell/tab_control.h"
#include "shell/tessun_dlg.h"

namespace tessun {
namespace {

// Opcodes of the selected meter whose handling changes what the list shows.
bool RefreshesList(uint32_t opcode) {
    switch (static_cast<Op>(opcode)) {
    case Op::SetClock:
    case Op::StartMeasurement:
    case Op::StopMeasurement:
    case Op::EraseData:
    case Op::GetVersion:
    case Op::GetMode: return true;
    default: return false;
    }
}

}  // namespace

void CTessunDlg::OnTimer(int id) {
    if (poll_.OnTimer(id)) return;
    KillTimer(id);
    if (id == kTimerRepaint) {
        update();
    } else if (id == kTimerTrayClick) {
        tray_->OnClickTimer();
    } else if (id == kTimerTrayWait) {
        OnTrayWait();
    }
}

void CTessunDlg::OnPowerBroadcast(int event) { poll_.OnPowerEvent(event); }

bool CTessunDlg::MeterPolled(int index, uint32_t events) {
    bool refresh = (events & EvStatus) != 0;
    // The selection is read afresh: a page refresh may run a nested loop.
    if (index != env_.meters->selectedIndex) return refresh;
    const uint32_t opcode = events & EvOpcodeMask;
    if (RefreshesList(opcode)) {
        refresh = true;
    } else if (!isVisible()) {
        // Nobody sees the pages: the refresh that shows the window brings them up to date.
        refresh = refresh || opcode == static_cast<uint32_t>(Op::GetRealTime);
    } else if (opcode == static_cast<uint32_t>(Op::ReadBlock)) {
        if (events & (EvEnergy | EvTimes)) graphPages_[0]->RefreshPage(0);
        if (events & EvMinuteRing) graphPages_[1]->RefreshPage(0);
        if (events & EvHourRing) graphPages_[2]->RefreshPage(0);
        if (events & EvDayRing) graphPages_[3]->RefreshPage(0);
    } else if (opcode == static_cast<uint32_t>(Op::GetRealTime)) {
        // The current page is refreshed with the window, once.
        if (tabs_->GetCurSel() != 0) graphPages_[0]->RefreshPage(0);
        refresh = true;
    }
    return refresh;
}

void CTessunDlg::MetersChanged(int reload) {
    reconnect_.KeepConnected(*env_.meters);  // a link was made or lost, or a state changed
    RefreshWindow(reload, false);
}

void CTessunDlg::AttemptsGivenUp() { ShowMessage(kStringConnectFailed, MbIconExclamation | MbOk); }

}  // namespace tessun
