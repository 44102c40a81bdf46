// A thin wrapper of one libmosquitto client, served from the Qt event loop: the socket by
// QSocketNotifier, the client's periodic work (keep-alive) by a timer. Nothing in it blocks:
// the connect is asynchronous and every read and write is non-blocking.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <set>
#include <string>

struct mosquitto;
struct mosquitto_message;
struct ssl_ctx_st;
class QSocketNotifier;

namespace tessun {

struct MqttOptions {
    std::string clientId;
    std::string hostName;  // as configured: the TLS server name, and the certificate must name it
    uint16_t port = 1883;
    std::string user;  // empty: no user name and no password
    QByteArray password;
    bool tls = false;
    std::string caFile;     // empty: the system's CAs
    std::string willTopic;  // the broker publishes willPayload there, retained, when the link dies
    std::string willPayload;
    int connectLimitMs = 10000;  // an attempt without the broker's CONNACK by then is given up
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(MqttOptions options, QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts one attempt to the broker at this numeric address. The attempt ends with
    // connected() or with attemptEnded(); false (and nothing emitted) when it cannot start,
    // with the reason in *why.
    bool Connect(const QString& address, QString* why);
    bool IsConnected() const { return connected_; }
    // QoS 1; dropped while not connected (the bridge publishes everything anew on connecting).
    void Publish(const std::string& topic, const QByteArray& payload, bool retain);
    // QoS 1, on this connection only (the bridge subscribes anew on connecting).
    void Subscribe(const std::string& topic);
    // Sends what is queued and a DISCONNECT as far as the socket takes them now, then closes.
    void Disconnect();
    // The clean end: once the broker has acknowledged what was published (or after limitMs),
    // a DISCONNECT, then finished().
    void Finish(int limitMs);

signals:
    void connected();
    // The connection ended or never stood. refusal: the broker's CONNACK code, 0 when it did not
    // refuse; why: a reason for the log.
    void attemptEnded(int refusal, QString why);
    // A message on a subscribed topic; retained: the broker kept it from before this connection.
    void messageReceived(QString topic, QByteArray payload, bool retained);
    void finished();

private:
    void Serve(int (*step)(struct mosquitto*, int));
    void UpdateWriteInterest();
    // The log's reason for a failed library call: the broker's refusal, the certificate's fault, or the error.
    QString Reason(int rc) const;
    void End(int refusal, const QString& why);
    void FinishOnceAcknowledged();
    void EndFinish();
    void CloseSocket();
    bool SetUpTls(QString* why);
    static void OnConnect(struct mosquitto*, void* self, int code);
    static void OnPublished(struct mosquitto*, void* self, int mid);
    static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);

    MqttOptions options_;
    struct mosquitto* mosq_ = nullptr;
    ssl_ctx_st* tls_ = nullptr;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    QTimer misc_;
    QTimer connectDeadline_;
    bool attempting_ = false;
    bool connected_ = false;
    bool finishing_ = false;  // the end waits for the broker's acknowledgements
    std::set<int> unacknowledged_;  // message ids published and not yet acknowledged
    QTimer finishDeadline_;
    int refusal_ = 0;
    // What the TLS context's callbacks share with this client.
    struct TlsSession {
        QString failure;         // why the broker's certificate was not accepted in this attempt
        std::string serverName;  // the name the ClientHello carries; empty: none (a numeric host)
    };
    TlsSession tlsSession_;
};

}  // namespace tessun
