#include "tray_watch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <xcb/xcb.h>

namespace tessun {

TrayWatch::TrayWatch(QObject* parent) : QObject(parent), available_(QSystemTrayIcon::isSystemTrayAvailable()) {
    // Only X11 tray hosts announce themselves with these events; on Wayland there is no such tray.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayWatch::~TrayWatch() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool TrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || recheckQueued_) return false;
    const uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F;
    if (kind == XCB_CLIENT_MESSAGE || kind == XCB_DESTROY_NOTIFY) {
        // Asked once Qt has handled the event itself: its own tray tracking follows the same events.
        recheckQueued_ = true;
        QTimer::singleShot(0, this, &TrayWatch::Recheck);
    }
    return false;
}

void TrayWatch::Recheck() {
    recheckQueued_ = false;
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == available_) return;
    available_ = available;
    emit availabilityChanged(available);
}

}  // namespace tessun
