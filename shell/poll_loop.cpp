// The main window's timers: the 100 ms poll of every meter, the periodic requests, and the
// power events of suspend and resume.
#include <QWidget>

#include "graph.h"
#include "message_box.h"
#include "power_events.h"
#include "tessun_dlg.h"
#include "timed_requests.h"
#include "update_session.h"

namespace tessun {
namespace {

constexpr int kPollPeriodMs = 100;
constexpr int kConnectFailedText = 171;

// Timers that put requests into the records, and the request each one adds.
struct RequestTimer {
    int id;
    TimedRequest request;
};
constexpr RequestTimer kRequestTimers[] = {
    {kTimerRealTime, kRealTimeRequest},
    {kTimerReread, kRereadRequest},
    {kTimerKeepAlive, kKeepAliveRequest},
};

const RequestTimer* FindRequestTimer(int id) {
    for (const auto& row : kRequestTimers)
        if (row.id == id) return &row;
    return nullptr;
}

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

bool PollNeeded(const MeterSet& m) {
    for (int i = 0; i < m.meterCount; ++i)
        if (m.meters[i].IsConnected() || m.meters[i].reconnect) return true;
    return false;
}

void CTessunDlg::ResumePolling() {
    if (!env_.timers->IsActive(kTimerPoll)) SetTimer(kTimerPoll, kPollPeriodMs);
    for (const RequestTimer& row : kRequestTimers)
        if (!env_.timers->IsActive(row.id)) SetTimer(row.id, row.request.periodMs);
}

void CTessunDlg::OnTimer(int id) {
    KillTimer(id);
    if (id == kTimerPoll) {
        PollTick();  // restarts itself before it reports a failure
    } else if (const RequestTimer* row = FindRequestTimer(id)) {
        QueueRequests(id);
        if (PollNeeded(*env_.meters)) SetTimer(id, row->request.periodMs);
    } else if (id == kTimerRepaint) {
        update();
    } else if (id == kTimerTrayClick) {
        OpenTrayMenu();
    }
}

void CTessunDlg::PollTick() {
    bool refresh = false;
    bool failed = false;
    MeterSet& m = *env_.meters;
    if (m.listReady == 1) {
        // Counts and the selection are read afresh: a page refresh may run a nested loop.
        for (int i = 0; i < m.meterCount; ++i) {
            CTessun& meter = m.meters[i];
            if (meter.IsConnected()) {
                const uint32_t events = meter.Poll();
                if (events & EvStatus) refresh = true;
                if (i != m.selectedIndex) continue;
                const uint32_t opcode = events & EvOpcodeMask;
                if (RefreshesList(opcode)) {
                    refresh = true;
                } else if (opcode == static_cast<uint32_t>(Op::ReadBlock)) {
                    if (events & (EvEnergy | EvTimes)) graphPages_[0]->RefreshPage(0);
                    if (events & EvMinuteRing) graphPages_[1]->RefreshPage(0);
                    if (events & EvHourRing) graphPages_[2]->RefreshPage(0);
                    if (events & EvDayRing) graphPages_[3]->RefreshPage(0);
                } else if (opcode == static_cast<uint32_t>(Op::GetRealTime)) {
                    graphPages_[0]->RefreshPage(0);
                    refresh = true;
                }
            } else if (meter.reconnect) {
                if (meter.PollConnect() == 1) {
                    refresh = true;
                    if (!meter.reconnect && !meter.connected) failed = true;
                }
            }
        }
    }
    // The meters closed for a firmware update come back once it has ended.
    if (m.listReady == 1 && ReconnectAfterUpdate(m)) {
        refresh = true;
        if (PollNeeded(m)) ResumePolling();
    }
    if (refresh) {
        reconnect_.KeepConnected(m);  // a link was made or lost, or a state changed
        RefreshMainWindow(0);
    }
    // With no meter connected or connecting the loop sleeps; ResumePolling wakes it.
    if (PollNeeded(*env_.meters)) SetTimer(kTimerPoll, kPollPeriodMs);
    if (failed) ShowMessage(kConnectFailedText, MbIconExclamation | MbOk);
}

void CTessunDlg::QueueRequests(int timerId) {
    const RequestTimer* row = FindRequestTimer(timerId);
    MeterSet& m = *env_.meters;
    if (!row || m.listReady != 1) return;
    for (int i = 0; i < m.meterCount; ++i) QueueTimedRequest(m.meters[i], row->request);
}

void CTessunDlg::OnPowerBroadcast(int event) {
    MeterSet& m = *env_.meters;
    if (event == kPowerSuspend) {
        for (int i = 0; i < m.meterCount; ++i) m.meters[i].MarkForResume();
    } else if (event == kPowerResume) {
        for (int i = 0; i < m.meterCount; ++i) m.meters[i].ReconnectAfterResume();
        if (PollNeeded(m)) ResumePolling();
        RefreshMainWindow(1);
    }
}

}  // namespace tessun
