// One running instance per user: a lock file in the runtime folder marks the first
// instance, whose local server takes commands from later starts.
#pragma once

#include <memory>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace tessun {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name is the server's name; the lock and the server's socket live in folder
    // (the per-user runtime folder when empty).
    explicit SingleInstance(const QString& name = QStringLiteral("CTessunApp"),
                            const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True unless another instance holds the lock; this one then holds it, or runs without
    // one when the lock cannot be made at all.
    bool Acquire();
    // Starts taking commands from later starts (once the window that handles them exists);
    // false without the lock.
    bool Listen();
    // Hands a command to the running instance; false when none takes it.
    bool SendToRunning(int command) const;
    // Stops listening and gives up the lock.
    void Release();

    QString ServerPath() const;

signals:
    void commandReceived(int command);

private:
    void ReadCommand(class QLocalSocket* socket);

    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace tessun
