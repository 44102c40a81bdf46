#include "platform/single_instance.h"

#include <QDir>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <utility>

namespace tessun {
namespace {
constexpr int kHandOverWaitMs = 2000;  // the second start waits this long for the first
// Precedes the token on its line; an instance that does not know it ignores the line.
constexpr char kTokenPrefix[] = "activation-token ";
constexpr int kBacklog = 8;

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
std::optional<uid_t> PeerUser(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

// The socket's address at this path; false when the path is too long for one.
bool SocketAddress(const QByteArray& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

bool WriteAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written),
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += n;
    }
    return true;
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
    : QObject(parent), name_(name), folder_(folder.isEmpty() ? DefaultFolder() : folder) {}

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
    if (!lock_ || listener_ >= 0) return listener_ >= 0;
    const QByteArray path = QFile::encodeName(ServerPath());
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return false;
    ::unlink(path.constData());  // a socket left behind by a crashed instance
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    // Only this user may connect, as the folder already says.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), S_IRWXU) != 0 || ::listen(descriptor, kBacklog) != 0) {
        ::close(descriptor);
        return false;
    }
    listener_ = descriptor;
    listening_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(listening_.get(), &QSocketNotifier::activated, this, &SingleInstance::TakeConnections);
    return true;
}

bool SingleInstance::SendToRunning(int command, const QString& activationToken) const {
    sockaddr_un address;
    if (!SocketAddress(QFile::encodeName(ServerPath()), &address)) return false;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    // A running instance whose queue of connections is full is waited for this long at most.
    const timeval wait{kHandOverWaitMs / 1000, (kHandOverWaitMs % 1000) * 1000};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    QByteArray message;
    if (!activationToken.isEmpty()) message += kTokenPrefix + activationToken.toUtf8() + '\n';
    message += QByteArray::number(command) + '\n';
    const bool sent = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      WriteAll(descriptor, message);
    ::close(descriptor);
    return sent;
}

void SingleInstance::TakeConnections() {
    for (;;) {
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (PeerUser(descriptor) != ::geteuid()) {
            ::close(descriptor);
            continue;
        }
        Connection& connection = connections_[descriptor];
        connection.readable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(connection.readable.get(), &QSocketNotifier::activated, this,
                [this, descriptor] { ReadCommand(descriptor); });
        ReadCommand(descriptor);
    }
}

void SingleInstance::ReadCommand(int descriptor) {
    bool ended = false;
    for (;;) {
        char buffer[512];
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n > 0) {
            connections_.at(descriptor).pending.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    for (;;) {
        // A handler may have released the instance and with it every connection.
        const auto found = connections_.find(descriptor);
        if (found == connections_.end()) return;
        Connection& connection = found->second;
        const qsizetype end = connection.pending.indexOf('\n');
        if (end < 0) break;
        const QByteArray line = connection.pending.left(end).trimmed();
        connection.pending.remove(0, end + 1);
        if (line.startsWith(kTokenPrefix)) {
            // Kept until the command that it goes with.
            connection.token = QString::fromUtf8(line.mid(sizeof kTokenPrefix - 1));
            continue;
        }
        bool ok = false;
        const int command = line.toInt(&ok);
        if (!ok) continue;
        const QString token = std::exchange(connection.token, QString());
        emit commandReceived(command, token);
    }
    if (ended) Drop(descriptor);
}

void SingleInstance::Drop(int descriptor) {
    connections_.erase(descriptor);
    ::close(descriptor);
}

void SingleInstance::Release() {
    while (!connections_.empty()) Drop(connections_.begin()->first);
    if (listener_ >= 0) {
        listening_.reset();
        ::close(listener_);
        listener_ = -1;
        ::unlink(QFile::encodeName(ServerPath()).constData());
    }
    if (lock_) lock_->unlock();
    lock_.reset();
}

}  // namespace tessun
