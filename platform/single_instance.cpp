#include "platform/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QVariant>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <optional>

namespace tessun {
namespace {
constexpr int kHandOverWaitMs = 2000;  // the second start waits this long for the first
// Precedes the token on its line; an instance that does not know it ignores the line.
constexpr char kTokenPrefix[] = "activation-token ";
// The connection keeps the token it sent until the command that it goes with.
constexpr char kTokenProperty[] = "tessunActivationToken";

QString DefaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime;
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tessun-%1").arg(::geteuid()));
}

const char* Refusal(FolderCheck check) {
    switch (check) {
    case FolderCheck::NotAFolder: return "is not a folder";
    case FolderCheck::OtherOwner: return "belongs to another user";
    case FolderCheck::OpenToOthers: return "is open to other users (mode is not 0700)";
    case FolderCheck::Private: break;
    }
    return "";
}

// The user at the other end of a local connection; none when the system does not say.
std::optional<uid_t> PeerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

}  // namespace

FolderCheck CheckPrivateFolder(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return FolderCheck::NotAFolder;
    if (status.st_uid != ::geteuid()) return FolderCheck::OtherOwner;
    if ((status.st_mode & 07777) != 0700) return FolderCheck::OpenToOthers;
    return FolderCheck::Private;
}

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), name_(name), folder_(folder.isEmpty() ? DefaultFolder() : folder) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::TakeConnections);
}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::ServerPath() const { return QDir(folder_).filePath(name_); }

bool SingleInstance::Acquire() {
    ::mkdir(QFile::encodeName(folder_).constData(), 0700);  // an existing folder is checked as it is
    if (const FolderCheck check = CheckPrivateFolder(folder_); check != FolderCheck::Private) {
        // A lock or socket there could be made or answered by someone else: none is trusted.
        std::cerr << "tessun: " << folder_.toStdString() << ' ' << Refusal(check)
                  << "; running without the single-instance lock and hand-over\n";
        return true;
    }
    lock_ = std::make_unique<QLockFile>(ServerPath() + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;
    // Only a lock held elsewhere means another instance; a lock that cannot be made at all
    // leaves this one the first, without a lock and so without the hand-over server.
    const bool heldElsewhere = lock_->error() == QLockFile::LockFailedError;
    lock_.reset();
    return !heldElsewhere;
}

bool SingleInstance::Listen() {
    if (!lock_ || server_.isListening()) return server_.isListening();
    QLocalServer::removeServer(ServerPath());  // a socket left behind by a crashed instance
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(ServerPath());
}

bool SingleInstance::SendToRunning(int command, const QString& activationToken) const {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    if (!socket.waitForConnected(kHandOverWaitMs)) return false;
    if (!activationToken.isEmpty()) socket.write(kTokenPrefix + activationToken.toUtf8() + '\n');
    socket.write(QByteArray::number(command) + '\n');
    const bool sent = socket.waitForBytesWritten(kHandOverWaitMs);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::TakeConnections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (PeerUser(socket->socketDescriptor()) != ::geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadCommand(socket); });
        ReadCommand(socket);
    }
}

void SingleInstance::ReadCommand(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.startsWith(kTokenPrefix)) {
            socket->setProperty(kTokenProperty, QString::fromUtf8(line.mid(sizeof kTokenPrefix - 1)));
            continue;
        }
        bool ok = false;
        const int command = line.toInt(&ok);
        if (!ok) continue;
        const QString token = socket->property(kTokenProperty).toString();
        socket->setProperty(kTokenProperty, QVariant());
        emit commandReceived(command, token);
    }
}

void SingleInstance::Release() {
    server_.close();
    if (lock_) lock_->unlock();
    lock_.reset();
}

}  // namespace tessun
