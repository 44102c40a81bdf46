/*
 * Runs one QTimer per id, made on the first SetTimer and kept after KillTimer, so a restart reuses
 * its single connection and each timeout calls whatever handler is set at that moment.
 */
#include "shell/timer_host.h"

#include <QTimer>

namespace tessun {

QtTimerHost::QtTimerHost() = default;
QtTimerHost::~QtTimerHost() = default;

void QtTimerHost::SetTimer(int id, int periodMs) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
            if (handler_) handler_(id);
        });
    }
    timer->start(periodMs);
}

void QtTimerHost::KillTimer(int id) {
    const auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

bool QtTimerHost::IsActive(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace tessun
