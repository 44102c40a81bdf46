#include "bridge/mqtt_client.h"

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

template <typename Session>
Session* SessionOf(const SSL* ssl) {
    return static_cast<Session*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

// OpenSSL's own verification decides; this only keeps its reason for the log.
template <typename Session>
int NoteVerifyFailure(int ok, X509_STORE_CTX* store) {
    if (!ok) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* session = SessionOf<Session>(ssl);
        if (session && session->failure.isEmpty())
            session->failure = QStringLiteral("TLS: ") +
                               QString::fromLatin1(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    }
    return ok;
}

// The library names the server by the address it connects to; before the ClientHello is
// written, the configured host name takes its place (a numeric host sends no name).
template <typename Session>
void NameTheServer(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    const auto* session = SessionOf<Session>(ssl);
    if (!session) return;
    SSL* writable = const_cast<SSL*>(ssl);
    SSL_set_tlsext_host_name(writable, session->serverName.empty() ? nullptr : const_cast<char*>(session->serverName.c_str()));
}

}  // namespace

MqttClient::MqttClient(MqttOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    InitLibraryOnce();
    misc_.setInterval(kMiscPeriodMs);
    connect(&misc_, &QTimer::timeout, this, [this] { Serve(nullptr); });
    finishDeadline_.setSingleShot(true);
    connect(&finishDeadline_, &QTimer::timeout, this, &MqttClient::EndFinish);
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
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
    mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublished);
    unacknowledged_.clear();
    mosquitto_will_set(mosq_, options_.willTopic.c_str(), static_cast<int>(options_.willPayload.size()),
                       options_.willPayload.data(), 1, true);
    if (!options_.user.empty()) mosquitto_username_pw_set(mosq_, options_.user.c_str(), options_.password.constData());
    if (options_.tls && !SetUpTls(why)) {
        CloseSocket();
        return false;
    }
    refusal_ = 0;
    tlsSession_.failure.clear();  // the handshake may already fail inside the connect call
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
        SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, &NoteVerifyFailure<TlsSession>);
        SSL_CTX_set_info_callback(tls_, &NameTheServer<TlsSession>);
        SSL_CTX_set_app_data(tls_, &tlsSession_);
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
        if (numeric) {
            X509_VERIFY_PARAM_set1_ip_asc(param, options_.hostName.c_str());
        } else {
            X509_VERIFY_PARAM_set1_host(param, options_.hostName.c_str(), 0);
            tlsSession_.serverName = options_.hostName;
        }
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
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.constData(), 1, retain);
    if (rc == MOSQ_ERR_SUCCESS) unacknowledged_.insert(mid);
    // A broken link makes the next read or write fail, which ends the attempt there: this may
    // run inside a library callback, where the handle must stay.
    if (rc == MOSQ_ERR_SUCCESS) UpdateWriteInterest();
}

void MqttClient::Subscribe(const std::string& topic) {
    if (!connected_) return;
    if (mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS) UpdateWriteInterest();
}

void MqttClient::Disconnect() {
    if (!mosq_) return;
    if (connected_) mosquitto_disconnect(mosq_);
    attempting_ = false;
    connected_ = false;
    finishing_ = false;
    misc_.stop();
    connectDeadline_.stop();
    CloseSocket();
}

void MqttClient::Finish(int limitMs) {
    if (!connected_) {
        Disconnect();
        QTimer::singleShot(0, this, &MqttClient::finished);
        return;
    }
    connected_ = false;  // nothing more goes out
    finishing_ = true;
    finishDeadline_.start(limitMs);
    FinishOnceAcknowledged();
}

void MqttClient::FinishOnceAcknowledged() {
    // The library closes the socket as soon as the DISCONNECT is written; an acknowledgement
    // still on its way would then meet a closed socket, whose reset can cost the broker the
    // DISCONNECT (and it would publish the last will).
    if (unacknowledged_.empty()) EndFinish();
}

void MqttClient::EndFinish() {
    if (!finishing_) return;
    finishing_ = false;
    finishDeadline_.stop();
    mosquitto_disconnect(mosq_);
    Disconnect();
    emit finished();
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
    if (finishing_) FinishOnceAcknowledged();
}

QString MqttClient::Reason(int rc) const {
    if (refusal_) return QString::fromUtf8(mosquitto_connack_string(refusal_));
    if (rc == MOSQ_ERR_TLS && !tlsSession_.failure.isEmpty()) return tlsSession_.failure;
    return ErrorText(rc);
}

void MqttClient::UpdateWriteInterest() {
    if (writable_) writable_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::End(int refusal, const QString& why) {
    if (finishing_) {
        EndFinish();  // the broker went first: nothing is left to wait for
        return;
    }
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

void MqttClient::OnPublished(struct mosquitto*, void* self, int mid) {
    static_cast<MqttClient*>(self)->unacknowledged_.erase(mid);
}

void MqttClient::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* m) {
    emit static_cast<MqttClient*>(self)->messageReceived(
        QString::fromUtf8(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain);
}

}  // namespace tessun
