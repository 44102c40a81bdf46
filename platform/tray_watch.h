// Follows whether a tray host runs while the program does. On X11 a tray host announces itself
// with a MANAGER client message to the root window and leaves by destroying its selection
// window; at either kind of event the tray's availability is asked again. On other platforms it
// watches nothing and keeps the availability found at the start.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace tessun {

class TrayWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void availabilityChanged(bool available);

private:
    void Recheck();

    bool available_;
    bool recheckQueued_ = false;
};

}  // namespace tessun
