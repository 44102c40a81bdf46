#include "mqtt_client.h"

#include <mosquitto.h>
#include <openssl/ssl.h>

#include <QHostAddress>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

namespace tessun {
namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kMiscPeriodMs = 1000;

void InitLibraryOnce() {
    static const int init = mosquitto_lib_init();
    (void)init;
}

QString ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// OpenSSL's own verification decides; this only keeps its reason for the log.
int NoteVerifyFailure(int ok, X509_STORE_CTX* store) {
    if (!ok) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* why = static_cast<QString*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        if (why && why->isEmpty())
            *why = QStringLiteral("TLS: ") +
                   QString::fromLatin1(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    }
    return ok;
}

}  // namespace

MqttClient::MqttClient(MqttOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    InitLibraryOnce();
    misc_.setInterval(kMiscPeriodMs);
    connect(&misc_, &QTimer::timeout, this, [this] { Serve(nullptr); });
    connectDeadline_.setSingleShot(true);
    connectDeadline_.setInterval(options_.connectLimitMs);
    connect(&connectDeadline_, &QTimer::timeout, this, [this] { End(0, QStringLiteral("no answer from the broker")); });
}

MqttClient::~MqttClient() {
    Disconnect();
    if (tls_) SSL_CTX_free(tls_);
}

bool MqttClient::Connect(const QString& address, QString* why) {
    if (attempting_) return true;
    // A fresh handle per attempt: destroying the last one closed its socket.
    mosq_ = mosquitto_new(options_.clientId.c_str(), true, this);
    if (!mosq_) {
        *why = QStringLiteral("cannot create the MQTT client");
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_will_set(mosq_, options_.willTopic.c_str(), static_cast<int>(options_.willPayload.size()),
                       options_.willPayload.data(), 1, true);
    if (!options_.user.empty()) mosquitto_username_pw_set(mosq_, options_.user.c_str(), options_.password.constData());
    if (options_.tls && !SetUpTls(why)) {
        CloseSocket();
        return false;
    }
    refusal_ = 0;
    tlsFailure_.clear();  // the handshake may already fail inside the connect call
    const int rc = mosquitto_connect_async(mosq_, address.toLatin1().constData(), options_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        *why = Reason(rc);
        CloseSocket();
        return false;
    }
    attempting_ = true;
    const int fd = mosquitto_socket(mosq_);
    readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(readable_.get(), &QSocketNotifier::activated, this, [this] { Serve(&mosquitto_loop_read); });
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { Serve(&mosquitto_loop_write); });
    misc_.start();
    connectDeadline_.start();
    UpdateWriteInterest();
    return true;
}

bool MqttClient::SetUpTls(QString* why) {
    if (!tls_) {
        tls_ = SSL_CTX_new(TLS_client_method());
        if (!tls_) {
            *why = QStringLiteral("TLS: cannot create a context");
            return false;
        }
        SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, &NoteVerifyFailure);
        SSL_CTX_set_app_data(tls_, &tlsFailure_);
        const bool loaded = options_.caFile.empty()
                                ? SSL_CTX_set_default_verify_paths(tls_) == 1
                                : SSL_CTX_load_verify_locations(tls_, options_.caFile.c_str(), nullptr) == 1;
        if (!loaded) {
            *why = QStringLiteral("TLS: cannot read the CA file ") + QString::fromStdString(options_.caFile);
            SSL_CTX_free(tls_);
            tls_ = nullptr;
            return false;
        }
        // The socket goes to the resolved address, so the certificate is checked against the
        // configured name here, not against the address.
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(tls_);
        const bool numeric = !QHostAddress(QString::fromStdString(options_.hostName)).isNull();
        if (numeric)
            X509_VERIFY_PARAM_set1_ip_asc(param, options_.hostName.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, options_.hostName.c_str(), 0);
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, tls_) != MOSQ_ERR_SUCCESS) {
        *why = QStringLiteral("TLS: the MQTT library has no TLS");
        return false;
    }
    return true;
}

void MqttClient::Publish(const std::string& topic, const QByteArray& payload, bool retain) {
    if (!connected_) return;
    const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.constData(), 1, retain);
    // A broken link makes the next read or write fail, which ends the attempt there: this may
    // run inside a library callback, where the handle must stay.
    if (rc == MOSQ_ERR_SUCCESS) UpdateWriteInterest();
}

void MqttClient::Disconnect() {
    if (!mosq_) return;
    if (connected_) mosquitto_disconnect(mosq_);
    attempting_ = false;
    connected_ = false;
    misc_.stop();
    connectDeadline_.stop();
    CloseSocket();
}

void MqttClient::Serve(int (*step)(struct mosquitto*, int)) {
    if (!attempting_) return;
    int rc = step ? step(mosq_, 1) : mosquitto_loop_misc(mosq_);
    if (rc == MOSQ_ERR_SUCCESS && refusal_ != 0) rc = MOSQ_ERR_CONN_REFUSED;
    if (rc != MOSQ_ERR_SUCCESS) {
        End(refusal_, Reason(rc));
        return;
    }
    UpdateWriteInterest();
}

QString MqttClient::Reason(int rc) const {
    if (refusal_) return QString::fromUtf8(mosquitto_connack_string(refusal_));
    if (rc == MOSQ_ERR_TLS && !tlsFailure_.isEmpty()) return tlsFailure_;
    return ErrorText(rc);
}

void MqttClient::UpdateWriteInterest() {
    if (writable_) writable_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::End(int refusal, const QString& why) {
    if (!attempting_) return;
    attempting_ = false;
    connected_ = false;
    misc_.stop();
    connectDeadline_.stop();
    CloseSocket();
    emit attemptEnded(refusal, why);
}

void MqttClient::CloseSocket() {
    // The notifiers may be the ones whose signal runs now: they go at the next turn of the loop.
    for (auto* notifier : {&readable_, &writable_}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        notifier->release()->deleteLater();
    }
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
}

void MqttClient::OnConnect(struct mosquitto*, void* self, int code) {
    auto* client = static_cast<MqttClient*>(self);
    if (code != 0) {
        client->refusal_ = code;  // ended by Serve once the library call has returned
        return;
    }
    client->connected_ = true;
    client->connectDeadline_.stop();
    emit client->connected();
}

}  // namespace tessun
