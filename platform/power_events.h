// Suspend and resume from systemd-logind: PrepareForSleep(true) before the computer
// sleeps, PrepareForSleep(false) after it has woken.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace tessun {

// The power events of the program, numbered as the main window's handler takes them.
inline constexpr int kPowerSuspend = 4;
inline constexpr int kPowerResume = 7;

class PowerEvents : public QObject {
    Q_OBJECT
public:
    explicit PowerEvents(const QDBusConnection& bus = QDBusConnection::systemBus(),
                         QObject* parent = nullptr);
    // False when the bus could not be reached or the signal not subscribed.
    bool Subscribed() const { return subscribed_; }

signals:
    void powerEvent(int event);  // kPowerSuspend or kPowerResume

private slots:
    void OnPrepareForSleep(bool start);

private:
    bool subscribed_ = false;
};

}  // namespace tessun
