/*
 * Two probes feed one TrayHosts value: an X11 selection query, repeated after certain native
 * events, and a D-Bus property read, repeated when the watcher service gets an owner or announces
 * a host. Their later results go through Set, which stores and signals real changes only. The
 * constructor's first X11 result raises no signal, so a user reads Hosts() once and then follows
 * hostsChanged. The application object must exist before a TrayWatch is made.
 */
#include "platform/tray_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

namespace tessun {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Whether an X11 tray host owns the tray selection of the display's default screen.
bool XEmbedHostRuns() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // A null name means the DISPLAY variable; ":0.1" sets screen to 1, hence the selection
    // _NET_SYSTEM_TRAY_S1. The host string is allocated only on success.
    if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr);
    if (!atom) return false;
    // Waits for the server's answer; a null reply counts as no owner. Both replies are malloc'ed
    // by xcb and belong to the caller.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

}  // namespace

TrayWatch::TrayWatch(QObject* parent) : QObject(parent) {
    hosts_.xembed = XEmbedHostRuns();
    // Only X11 tray hosts announce themselves with native events; Wayland has no such tray.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayWatch::~TrayWatch() { QCoreApplication::instance()->removeNativeEventFilter(this); }

void TrayWatch::WatchStatusNotifier() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The subscriptions precede the first question, so a host that registers in between is still
    // noticed.
    auto* services = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(services, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty())
                    SetStatusNotifier(false);
                else
                    AskStatusNotifierHost();
            });
    // SLOT names the method as text, so a renamed slot fails only at run time.
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(AskStatusNotifierHost()));
    AskStatusNotifierHost();
}

bool TrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || recheckQueued_) return false;
    // The high bit marks events sent by another client: a sent client message arrives as 161, and
    // 161 & 0x7F gives 33, XCB_CLIENT_MESSAGE.
    const uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F;
    if (kind == XCB_CLIENT_MESSAGE || kind == XCB_DESTROY_NOTIFY) {
        // Asked once Qt has handled the event itself: its own tray tracking follows the same events.
        recheckQueued_ = true;
        QTimer::singleShot(0, this, &TrayWatch::RecheckXEmbed);
    }
    return false;
}

void TrayWatch::RecheckXEmbed() {
    // Cleared before the query, so a later event can queue another check; until then a burst of
    // events shares one.
    recheckQueued_ = false;
    TrayHosts hosts = hosts_;
    hosts.xembed = XEmbedHostRuns();
    Set(hosts);
}

void TrayWatch::AskStatusNotifierHost() {
    // A watcher that is not there answers with an error: no host.
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Deleting the pending watcher also drops its finished signal, so an outdated answer can't
    // overwrite a newer one.
    delete hostQuestion_;  // a later answer replaces an earlier one
    hostQuestion_ = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(hostQuestion_, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // Cleared so that the next question doesn't delete this watcher a second time; deleteLater
        // because it is still emitting.
        hostQuestion_ = nullptr;
        call->deleteLater();
        SetStatusNotifier(reply.isValid() && reply.value().variant().toBool());
    });
}

void TrayWatch::SetStatusNotifier(bool present) {
    TrayHosts hosts = hosts_;
    hosts.statusNotifier = present;
    Set(hosts);
}

void TrayWatch::Set(TrayHosts hosts) {
    if (hosts == hosts_) return;
    // Stored before the signal, so a slot that calls Hosts() sees the new state.
    hosts_ = hosts;
    emit hostsChanged(hosts);
}

}  // namespace tessun
