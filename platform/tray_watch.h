// Follows which tray hosts run while the program does, without asking Qt: Qt decides at its
// first question about the tray whether it shows the icon as a StatusNotifierItem and keeps that
// answer, so the icon must not be made before a tray is there.
// - X11 (XEmbed): a host owns the selection _NET_SYSTEM_TRAY_S<screen>; it announces itself with
//   a MANAGER client message to the root window and leaves by destroying its selection window.
// - StatusNotifier: the org.kde.StatusNotifierWatcher service on the session bus, once it says
//   that a host (the panel that draws the items) is registered. Asked with asynchronous calls only.
// On Wayland only the StatusNotifier side is watched.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QDBusPendingCallWatcher;

namespace tessun {

struct TrayHosts {
    bool xembed = false;
    bool statusNotifier = false;
    bool Any() const { return xembed || statusNotifier; }
    friend bool operator==(const TrayHosts&, const TrayHosts&) = default;
};

class TrayWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the X11 hosts at once; the StatusNotifier side from WatchStatusNotifier on.
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    // Connects to the session bus and asks for its StatusNotifier host, asynchronously. Apart
    // from the constructor so that a start can reach the bus after its window is mapped.
    void WatchStatusNotifier();
    // What is known now: the X11 host at once, the StatusNotifier host once the bus has answered.
    TrayHosts Hosts() const { return hosts_; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void hostsChanged(tessun::TrayHosts hosts);

private slots:
    void AskStatusNotifierHost();

private:
    void RecheckXEmbed();
    void SetStatusNotifier(bool present);
    void Set(TrayHosts hosts);

    TrayHosts hosts_;
    bool recheckQueued_ = false;
    QDBusPendingCallWatcher* hostQuestion_ = nullptr;
};

}  // namespace tessun
