/*
 * Subscribes to logind's sleep signal on the given bus and passes it on as one of two event
 * numbers.
 */
#include "platform/power_events.h"

namespace tessun {

PowerEvents::PowerEvents(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    // connect is not const, hence the copy, which still refers to the same bus connection.
    QDBusConnection connection(bus);
    subscribed_ = connection.isConnected() &&
                  connection.connect(QStringLiteral("org.freedesktop.login1"),
                                     QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                     QStringLiteral("PrepareForSleep"), this,
                                     SLOT(OnPrepareForSleep(bool)));
}

// The slot's single bool has to match the signal's D-Bus argument for the call to be delivered.
void PowerEvents::OnPrepareForSleep(bool start) { emit powerEvent(start ? kPowerSuspend : kPowerResume); }

}  // namespace tessun
