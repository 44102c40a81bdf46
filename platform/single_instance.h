// One running instance per user: a lock file in a folder of the user's own marks the first
// instance, whose local server takes commands from later starts of the same user. The server is
// a Unix socket served from the event loop (non-blocking, by QSocketNotifier), on Qt Core alone.
#pragma once

#include <map>
#include <memory>

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tessun {

// Whether a folder may hold the lock and the hand-over socket: only a real folder (no link)
// of this user with mode 0700 keeps other users from taking or answering them.
enum class FolderCheck { Private, NotAFolder, OtherOwner, OpenToOthers };
FolderCheck CheckPrivateFolder(const QString& path);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name is the server's name; the lock and the server's socket live in folder, else in the
    // runtime folder, else in "tessun-UID" in the temporary folder. The folder is made (mode
    // 0700) when it does not exist.
    explicit SingleInstance(const QString& name = QStringLiteral("CTessunApp"),
                            const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True unless another instance holds the lock; this one then holds it, or runs without
    // one when the lock cannot be made at all or the folder is not private to this user
    // (which it says on standard error).
    bool Acquire();
    // Starts taking commands from later starts (once the window that handles them exists);
    // false without the lock. A connection from another user is dropped unread.
    bool Listen();
    // Hands a command to the running instance, with this start's activation token when it has
    // one (the compositor lets the running instance take the focus with it); false when none takes it.
    bool SendToRunning(int command, const QString& activationToken = QString()) const;
    // Stops listening and gives up the lock.
    void Release();

    QString ServerPath() const;

signals:
    // activationToken: the one sent with the command, empty for none.
    void commandReceived(int command, const QString& activationToken);

private:
    // One accepted connection: what it sent short of a line's end, and the token it sent for
    // its next command.
    struct Connection {
        std::unique_ptr<QSocketNotifier> readable;
        QByteArray pending;
        QString token;
    };

    void TakeConnections();
    void ReadCommand(int descriptor);
    void Drop(int descriptor);

    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    std::map<int, Connection> connections_;  // by descriptor
};

}  // namespace tessun
