/*
 * Runs the mosquitto program as a child process and makes certificates for its TLS listener with
 * openssl. Start picks a port, writes the configuration, launches the broker and probes the port
 * until a connection succeeds. Configuration, passwords, output and log share a temporary folder
 * that outlives Stop, so the log can still be read afterwards.
 */
#include "tests/bridge/broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

namespace tessun::test {

// Binding to port 0 makes the system assign a free port, which getsockname reads back. Returns 0
// if either call fails.
uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

TestBroker::TestBroker(BrokerOptions options) : options_(std::move(options)) {}

TestBroker::~TestBroker() {
    Stop();
}

// Written anew for each attempt, since the port may have changed. False if the file cannot be
// opened or mosquitto_passwd fails.
bool TestBroker::WriteConfig() {
    QFile config(folder_.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const passwd* me = getpwuid(getuid());
    QString text = QStringLiteral("listener %1 127.0.0.1\npersistence false\nlog_dest file %2\nlog_type all\n")
                       .arg(port_)
                       .arg(folder_.filePath(QStringLiteral("broker.log")));
    // Started as root, mosquitto switches to another account unless told which user to be; naming
    // the current one keeps the folder accessible to it.
    if (me) text += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(me->pw_name));
    if (options_.user.isEmpty()) {
        text += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = folder_.filePath(QStringLiteral("passwords"));
        if (QProcess::execute(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), QStringLiteral("-c"),
                                                                   passwords, options_.user, options_.password}) != 0)
            return false;
        text += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    if (!options_.certFile.isEmpty())
        text += QStringLiteral("certfile %1\nkeyfile %2\n").arg(options_.certFile, options_.keyFile);
    config.write(text.toUtf8());
    return true;
}

bool TestBroker::Start() {
    // mosquitto cannot bind port 0: take a free port and try again should another process win it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A first start takes a free port and a restart keeps it, so clients can find the broker
        // again; a retry takes a new one.
        if (port_ == 0 || attempt > 0) port_ = FreeLoopbackPort();
        if (!WriteConfig()) return false;
        process_ = std::make_unique<QProcess>();
        process_->setStandardOutputFile(folder_.filePath(QStringLiteral("broker.out")));
        process_->setStandardErrorFile(folder_.filePath(QStringLiteral("broker.err")));
        process_->start(QStringLiteral("mosquitto"),
                        {QStringLiteral("-c"), folder_.filePath(QStringLiteral("mosquitto.conf"))});
        if (!process_->waitForStarted(5000)) return false;
        QDeadlineTimer deadline(5000);
        // A running process may not be listening yet, so plain TCP connections are tried until one
        // succeeds, which works for a TLS listener too. If the process exits, the loop ends early
        // and the next attempt follows.
        while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            if (probe.waitForConnected(200)) return true;
            QThread::msleep(20);
        }
        Stop();
    }
    return false;
}

void TestBroker::Stop() {
    if (!process_) return;
    process_->terminate();
    // Asked to end first, so that the broker can close its connections and log, and killed if it
    // has not exited after 5 s.
    if (!process_->waitForFinished(5000)) process_->kill();
    process_->waitForFinished(1000);
    process_.reset();
}

// Gives 0 if there is no log yet. Start's own probes connect too, so compare counts taken before
// and after a step.
int TestBroker::ConnectionsLogged() const {
    QFile log(folder_.filePath(QStringLiteral("broker.log")));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(log.readAll().count("New connection from"));
}

bool MakeTestCertificates(const QString& folder) {
    const auto run = [&](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        // A missing program, a timeout, a crash and a nonzero exit code all give false, which
        // stops the chain of steps below.
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    };
    const auto ca = [&](const QString& name, const QString& subject) {
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), subject, QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                    QStringLiteral("-out"), name + QStringLiteral(".pem")});
    };
    const auto sign = [&](const QString& name, const char* altName) {
        QFile extensions(folder + QLatin1Char('/') + name + QStringLiteral(".ext"));
        if (!extensions.open(QIODevice::WriteOnly)) return false;
        // The address goes into an extension file given at signing, because openssl x509 does not
        // take extensions over from the request by default. Closing the file first lets openssl
        // read it complete.
        extensions.write(QByteArray("subjectAltName=") + altName + '\n');
        extensions.close();
        return run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
                    name + QStringLiteral(".pem")});
    };
    // The order matters: signing needs the CA's files and server.csr. Both certificates come from
    // that one request, which is why server.key fits both.
    return ca(QStringLiteral("ca"), QStringLiteral("/CN=tessun test CA")) &&
           ca(QStringLiteral("other-ca"), QStringLiteral("/CN=tessun other CA")) &&
           run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr")}) &&
           sign(QStringLiteral("server"), "IP:127.0.0.1") && sign(QStringLiteral("elsewhere"), "IP:127.0.0.9");
}

}  // namespace tessun::test
