// The main window's timers: the 100 ms poll of every meter, the periodic requests, and the
// power events of suspend and resume.
#include <QWidget>

#include <array>

#include "graph.h"
#include "message_box.h"
#include "power_events.h"
#include "tessun_dlg.h"
#include "timed_requests.h"
#include "update_session.h"

namespace tessun {
namespace {

constexpr int kPollPeriodMs = 100;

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

// What a record's event words ask the window to redraw: the list, and for the selected meter
// the real-time, 1-hour, 1-day and 1-month pages. Each is redrawn once, however many words asked.
struct Redraw {
    bool list = false;
    std::array<bool, 4> pages{};

    void Add(uint32_t events, bool selected) {
        if (events & EvStatus) list = true;
        if (!selected) return;
        const uint32_t opcode = events & EvOpcodeMask;
        if (RefreshesList(opcode)) {
            list = true;
        } else if (opcode == static_cast<uint32_t>(Op::ReadBlock)) {
            if (events & (EvEnergy | EvTimes)) pages[0] = true;
            if (events & EvMinuteRing) pages[1] = true;
            if (events & EvHourRing) pages[2] = true;
            if (events & EvDayRing) pages[3] = true;
        } else if (opcode == static_cast<uint32_t>(Op::GetRealTime)) {
            pages[0] = true;
            list = true;
        }
    }
    void Add(const HeldEvents& held, bool selected) {
        Add(held.bits, selected);
        for (size_t opcode = 1; opcode < held.opcodes.size(); ++opcode)
            if (held.opcodes[opcode]) Add(static_cast<uint32_t>(opcode) | held.bits, selected);
    }
};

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
            const bool selected = i == m.selectedIndex;
            const bool connected = meter.IsConnected();
            // What the polls on readiness handled since the last tick is redrawn with this one.
            Redraw redraw;
            redraw.Add(readiness_.TakeEvents(i), selected);
            if (connected) redraw.Add(meter.Poll(), selected);
            if (redraw.list) refresh = true;
            for (size_t page = 0; page < redraw.pages.size(); ++page)
                if (redraw.pages[page]) graphPages_[page]->RefreshPage(0);
            if (!connected && meter.reconnect) {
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
    if (refresh) RefreshMainWindow(0);
    readiness_.Sync();
    // With no meter connected or connecting the loop sleeps; ResumePolling wakes it.
    if (PollNeeded(*env_.meters)) SetTimer(kTimerPoll, kPollPeriodMs);
    if (failed) ShowMessage(kStringConnectFailed, MbIconExclamation | MbOk);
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
