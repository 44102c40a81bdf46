// The bridge: publishes every listed meter to an MQTT broker. It reads the records on its own
// one-second timer (the poll loop need not run for it) and never writes to them. While the
// broker is away it retries with a growing back-off; each change of the connection's state is
// one line on the log (standard error in the program). When Home Assistant says it is online
// again (it restarted), everything is published anew.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "bridge/bridge_config.h"
#include "meterlink/meters.h"
#include "bridge/mqtt_client.h"
#include "bridge/payloads.h"
#include "meterlink/tariff.h"

class QHostInfo;

namespace tessun {

class MeterBridge : public QObject {
    Q_OBJECT
public:
    MeterBridge(BridgeConfig config, MeterSet& meters, ProfileStore& store, std::ostream& log,
                QObject* parent = nullptr);
    // Marks the meters and the program offline and disconnects.
    ~MeterBridge() override;

    // Fetches the password and starts connecting; with samplePeriodMs 0 the owner calls Sample.
    void Start(int samplePeriodMs = 1000);
    // One reading of every listed meter: availability, discovery configs on a change, the state
    // while measuring or on a change, new hour records.
    void Sample();
    bool Connected() const { return client_ && client_->IsConnected(); }
    // The program's end: every meter and the program offline, a clean disconnect, then ended()
    // (within a second, whatever the broker does).
    void End();
    // The program's own availability topic (its last will).
    const std::string& BridgeTopic() const { return bridgeTopic_; }
    // The MQTT client id: unique per user and installation.
    std::string ClientId() const { return "tessun-" + bridgeId_; }
    BridgeLinkState LinkState() const { return reported_; }

signals:
    void ended();
    void linkStateChanged();

private:

    // What was last published of one meter, by its address.
    struct Track {
        std::string addressText;
        bool seen = false;
        bool online = false;
        bool availabilityDue = true;
        bool discoveryDue = true;
        bool stateDue = true;
        int measureState = -1;
        DeviceInfo device;
        uint32_t hourKey = 0;
    };

    void ConnectWith(QByteArray password);
    void Connect();
    void ConnectTo(const QString& address);
    void OnResolved(const QHostInfo& info);
    void OnConnected();
    void OnMessage(const QString& topic, const QByteArray& payload, bool retained);
    void PublishEverythingAnew();
    void OnAttemptEnded(int refusal, const QString& why);
    void RetryLater(BridgeLinkState state, const QString& why);
    void Report(BridgeLinkState state, const QString& why);
    void PublishMeter(const CTessun& meter, Track& track);
    void PublishDiscovery(const Track& track);
    void PublishHours(const CTessun& meter, Track& track);
    // Publishes every meter's and the program's offline; false when not connected.
    bool PublishOffline();

    BridgeConfig config_;
    MeterSet& meters_;
    ProfileStore& store_;
    std::ostream& log_;
    std::string bridgeId_;
    std::string bridgeTopic_;
    std::unique_ptr<MqttClient> client_;
    std::map<uint64_t, Track> tracks_;
    std::optional<Tariff> tariff_;  // price and CO2 factor of this reading
    QTimer sampler_;
    QTimer retry_;
    int backoffSeconds_;
    size_t attempts_ = 0;  // failed attempts so far
    BridgeLinkState reported_ = BridgeLinkState::Connecting;
};

}  // namespace tessun
