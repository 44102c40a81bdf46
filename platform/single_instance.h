// One running instance per user: a lock file in a folder of the user's own marks the first
// instance, whose local server takes commands from later starts of the same user.
#pragma once

#include <memory>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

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
    void TakeConnections();
    void ReadCommand(class QLocalSocket* socket);

    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace tessun
