// A Mosquitto broker for one test: its own configuration and folder, a free loopback port,
// no persistence. Optional user and password, optional TLS with certificates from openssl.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace tessun::test {

struct BrokerOptions {
    QString user;  // with a user, anonymous clients are refused
    QString password;
    QString certFile;  // with both, the listener speaks TLS only
    QString keyFile;
};

class TestBroker {
public:
    explicit TestBroker(BrokerOptions options = {});
    ~TestBroker();

    // Starts the broker (again on the same port after Stop); false when it does not listen within 5 s.
    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }
    QString Folder() const { return folder_.path(); }
    // How often the broker's log says a client connected (each attempt counts).
    int ConnectionsLogged() const;

private:
    bool WriteConfig();

    BrokerOptions options_;
    QTemporaryDir folder_;
    uint16_t port_ = 0;
    std::unique_ptr<QProcess> process_;
};

// A free TCP port on 127.0.0.1 (bound and released at once, so very likely still free).
uint16_t FreeLoopbackPort();

// Certificates for a TLS broker, made by openssl in folder: ca.pem (the CA); server.pem and
// server.key (signed by it, for 127.0.0.1 only); elsewhere.pem with the same key (signed by it,
// for 127.0.0.9 only); other-ca.pem (a CA that signed nothing here).
bool MakeTestCertificates(const QString& folder);

}  // namespace tessun::test
