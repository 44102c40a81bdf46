#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tessun {
namespace {
constexpr int kHandOverWaitMs = 2000;  // the second start waits this long for the first
}

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), name_(name), folder_(folder) {
    if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadCommand(socket); });
            ReadCommand(socket);
        }
    });
}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::ServerPath() const { return QDir(folder_).filePath(name_); }

bool SingleInstance::Acquire() {
    QDir().mkpath(folder_);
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

bool SingleInstance::SendToRunning(int command) const {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    if (!socket.waitForConnected(kHandOverWaitMs)) return false;
    socket.write(QByteArray::number(command) + '\n');
    const bool sent = socket.waitForBytesWritten(kHandOverWaitMs);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::ReadCommand(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        bool ok = false;
        const int command = socket->readLine().trimmed().toInt(&ok);
        if (ok) emit commandReceived(command);
    }
}

void SingleInstance::Release() {
    server_.close();
    if (lock_) lock_->unlock();
    lock_.reset();
}

}  // namespace tessun
