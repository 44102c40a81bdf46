#include "shell/readiness.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include <QSocketNotifier>
#include <QTimer>

#include "meterlink/settings_keys.h"

namespace tessun {

int64_t RequestGapMs(ProfileStore* store) {
    if (!store) return kDefaultRequestGapMs;
    const uint32_t gap = store->GetProfileInt(kSectionSetting, kKeyRequestGap, kDefaultRequestGapMs);
    return std::min<int64_t>(gap, kMaxRequestGapMs);
}

ReadinessServer::ReadinessServer(MeterSet& meters, int64_t gapMs) : meters_(meters), gapMs_(gapMs) {}

ReadinessServer::~ReadinessServer() = default;

bool ReadinessServer::StillServed(int index) const {
    if (index >= meters_.meterCount || meters_.listReady != 1) return false;
    const CTessun& record = meters_.meters[index];
    const std::shared_ptr<StreamSocket> watched = served_[index].socket.lock();
    return watched && watched == record.socket && record.WantsReadiness();
}

void ReadinessServer::Sync() {
    for (int i = 0; i < kMeterSlots; ++i) {
        if (served_[i].notifier && !StillServed(i)) Unwatch(i);
        if (!served_[i].notifier && i < meters_.meterCount && meters_.listReady == 1 &&
            meters_.meters[i].WantsReadiness())
            Watch(i);
        // An answer that the tick's poll read holds its request back for the gap: it goes from here.
        if (served_[i].notifier && !served_[i].due->isActive())
            if (const int64_t due = meters_.meters[i].RequestDueInMs(); due > 0) served_[i].due->start(static_cast<int>(due));
    }
}

int64_t ReadinessServer::GapFor(int index) const { return served_[index].notifier ? gapMs_ : 0; }

HeldEvents ReadinessServer::TakeEvents(int index) { return std::exchange(served_[index].held, HeldEvents{}); }

int ReadinessServer::Watched() const {
    int watched = 0;
    for (const Served& s : served_) watched += s.notifier ? 1 : 0;
    return watched;
}

void ReadinessServer::Watch(int index) {
    CTessun& record = meters_.meters[index];
    const int fd = record.socket->Descriptor();
    // The record closes its socket whenever its link ends; a descriptor of our own stays valid
    // (it reports the end as readable) until the notifier is gone, and is never another socket's.
    const int own = fd < 0 ? -1 : ::dup(fd);
    if (own < 0) return;
    Served& s = served_[index];
    s.socket = record.socket;
    s.notifier = new QSocketNotifier(own, QSocketNotifier::Read, &owner_);
    // Closed only once the notifier no longer watches it.
    QObject::connect(s.notifier, &QObject::destroyed, [own] { ::close(own); });
    QObject::connect(s.notifier, &QSocketNotifier::activated, [this, index] { Serve(index); });
    s.due = new QTimer(&owner_);
    s.due->setSingleShot(true);
    s.due->setTimerType(Qt::PreciseTimer);
    QObject::connect(s.due, &QTimer::timeout, [this, index] { Serve(index); });
    // A new link's first request falls due when its quiet time ends.
    if (const int64_t due = record.RequestDueInMs(); due >= 0) s.due->start(static_cast<int>(due));
}

void ReadinessServer::Unwatch(int index) {
    Served& s = served_[index];
    if (!s.notifier) return;
    s.notifier->setEnabled(false);
    s.notifier->deleteLater();
    s.due->stop();
    s.due->deleteLater();
    s = Served{{}, nullptr, nullptr, s.held};
}

void ReadinessServer::Serve(int index) {
    if (!StillServed(index)) {
        Unwatch(index);
        return;
    }
    CTessun& record = meters_.meters[index];
    served_[index].held.Add(record.PollOnReadable(gapMs_));
    if (!StillServed(index)) {
        Unwatch(index);
        return;
    }
    // A request that fell due and still did not go (the socket took nothing) is left to the tick.
    const int64_t due = record.RequestDueInMs();
    if (due > 0) served_[index].due->start(static_cast<int>(due));
}

}  // namespace tessun
