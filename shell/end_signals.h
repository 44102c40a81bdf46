// SIGTERM, SIGINT and SIGHUP (log-out, shutdown, systemctl stop, Ctrl+C) as a Qt signal: the
// handler only writes a byte to a pipe, and the event loop reads it, so that the program ends
// as the exit command ends it (the bridge says offline and disconnects) instead of dying.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tessun {

class EndSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the process keeps them until it ends.
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

signals:
    void endRequested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tessun
