/*
 * Keeps one MQTT connection going and publishes the meters over it. Start leads to ConnectWith,
 * which creates the client, and on to Connect, which finds an address and tries it; a failed
 * lookup or attempt goes to RetryLater, whose timer calls Connect again. Sample compares each
 * listed meter with its Track and publishes what is new or marked due. client_ is null until
 * ConnectWith has run, which Connected allows for, so Sample may be called earlier and then does
 * nothing.
 */
#include "bridge/meter_bridge.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSysInfo>

#include "bridge/hour_records.h"
#include "bridge/local_iso_time.h"
#include "bridge/password_source.h"
#include "bridge/reconnect_backoff.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"
#include "bridge/topics.h"

namespace tessun {
namespace {

constexpr size_t kHoursPerSample = 24;  // a long history goes out over several seconds
// Home Assistant's birth and last will: "online" after it (re)starts and has forgotten the states.
constexpr const char* kHomeAssistantStatus = "homeassistant/status";
constexpr int kEndLimitMs = 800;  // the end is over within a second

}  // namespace

// config is moved from first, so the later initialisers use config_. They also rely on the
// members' declaration order: config_, then bridgeId_, then bridgeTopic_.
MeterBridge::MeterBridge(BridgeConfig config, MeterSet& meters, ProfileStore& store, std::ostream& log, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      meters_(meters),
      store_(store),
      log_(log),
      bridgeId_(BridgeIdOf(QSysInfo::machineHostName().toStdString() + '-' + InstallationId(store))),
      bridgeTopic_(BridgeAvailabilityTopic(config_.prefix, bridgeId_)),
      backoffSeconds_(kFirstBackoffSeconds) {
    connect(&sampler_, &QTimer::timeout, this, &MeterBridge::Sample);
    // One attempt for each failure; a repeating timer would call Connect again while an attempt is
    // still under way.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MeterBridge::Connect);
}

MeterBridge::~MeterBridge() {
    if (PublishOffline()) client_->Disconnect();
}

void MeterBridge::End() {
    // Both timers stop first: a later tick could publish a meter as online after its offline, or
    // open a new connection.
    sampler_.stop();
    retry_.stop();
    if (!client_) {
        // Without a client there is nothing to finish. The timer delivers ended() from the event
        // loop, after End has returned.
        QTimer::singleShot(0, this, &MeterBridge::ended);
        return;
    }
    PublishOffline();
    // Connected before Finish is called, so that even an immediate finish is noticed.
    connect(client_.get(), &MqttClient::finished, this, &MeterBridge::ended);
    client_->Finish(kEndLimitMs);
}

void MeterBridge::Start(int samplePeriodMs) {
    if (samplePeriodMs > 0) sampler_.start(samplePeriodMs);
    if (config_.user.empty()) {
        ConnectWith({});
        return;
    }
    FetchPassword(this, [this](QByteArray password) { ConnectWith(std::move(password)); });
}

void MeterBridge::ConnectWith(QByteArray password) {
    // The bridge topic and the offline text are the last will, which the broker publishes if the
    // connection breaks without a disconnect.
    client_ = std::make_unique<MqttClient>(MqttOptions{ClientId(), config_.host, config_.port, config_.user,
                                                       std::move(password), config_.tls, config_.caFile, bridgeTopic_,
                                                       kOffline});
    connect(client_.get(), &MqttClient::connected, this, &MeterBridge::OnConnected);
    connect(client_.get(), &MqttClient::attemptEnded, this, &MeterBridge::OnAttemptEnded);
    connect(client_.get(), &MqttClient::messageReceived, this, &MeterBridge::OnMessage);
    Connect();
}

void MeterBridge::Connect() {
    const QString host = QString::fromStdString(config_.host);
    // A name is resolved off the GUI thread; an address needs no lookup.
    if (!QHostAddress(host).isNull())
        ConnectTo(host);
    else
        QHostInfo::lookupHost(host, this, &MeterBridge::OnResolved);
}

void MeterBridge::OnResolved(const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // A failed lookup counts as a failed attempt and waits like one.
        RetryLater(BridgeLinkState::Unreachable, info.errorString());
        return;
    }
    // A name with several addresses (IPv6 and IPv4): each new attempt takes the next one.
    const QList<QHostAddress> addresses = info.addresses();
    // With two addresses, attempts_ 0, 1, 2 picks index 0, 1, 0. The empty list was turned away
    // above, so the modulus is never zero.
    ConnectTo(addresses.at(static_cast<qsizetype>(attempts_ % static_cast<size_t>(addresses.size()))).toString());
}

void MeterBridge::ConnectTo(const QString& address) {
    QString why;
    if (!client_->Connect(address, &why)) RetryLater(BridgeLinkState::Unreachable, why);
}

void MeterBridge::OnConnected() {
    // Only a success resets the wait, so the next loss starts again from the shortest one.
    backoffSeconds_ = kFirstBackoffSeconds;
    Report(BridgeLinkState::Connected, {});
    if (config_.discovery) client_->Subscribe(kHomeAssistantStatus);
    PublishEverythingAnew();
}

void MeterBridge::OnMessage(const QString& topic, const QByteArray& payload, bool retained) {
    // A kept "online" is from before this connection, which has published everything already.
    if (!retained && topic == QLatin1String(kHomeAssistantStatus) && payload == kOnline) PublishEverythingAnew();
}

void MeterBridge::PublishEverythingAnew() {
    client_->Publish(bridgeTopic_, kOnline, true);
    // The flags stay set until PublishMeter clears them, so if Sample returns early because the
    // list is not ready, a later one catches up.
    for (auto& [address, track] : tracks_) track.availabilityDue = track.discoveryDue = track.stateDue = true;
    Sample();
}

void MeterBridge::OnAttemptEnded(int refusal, const QString& why) {
    RetryLater(refusal ? BridgeLinkState::Refused : BridgeLinkState::Unreachable, why);
}

void MeterBridge::RetryLater(BridgeLinkState state, const QString& why) {
    Report(state, why);
    ++attempts_;
    // The present wait is used before it grows, so the first retry after a success comes after
    // kFirstBackoffSeconds.
    retry_.start(backoffSeconds_ * 1000);
    backoffSeconds_ = NextBackoffSeconds(backoffSeconds_);
}

void MeterBridge::Report(BridgeLinkState state, const QString& why) {
    // Repeated failures of one kind give a single log line, even if the reason differs. reported_
    // starts as Connecting, so the first outcome gets through.
    if (state == reported_) return;
    reported_ = state;
    const std::string where = config_.host + ':' + std::to_string(config_.port);
    switch (state) {
        case BridgeLinkState::Connected:
            log_ << "tessun: MQTT: connected to " << where << '\n';
            break;
        case BridgeLinkState::Unreachable:
            log_ << "tessun: MQTT: no connection to " << where << " (" << why.toStdString() << "); retrying\n";
            break;
        case BridgeLinkState::Refused:
            log_ << "tessun: MQTT: " << where << " refused the connection (" << why.toStdString() << "); retrying\n";
            break;
        case BridgeLinkState::Off:
        case BridgeLinkState::Connecting:
            break;
    }
    log_.flush();
    emit linkStateChanged();
}

void MeterBridge::Sample() {
    if (!Connected() || meters_.listReady != 1) return;  // discovery may be rebuilding the list
    // Marks all tracks unseen; the loop over the meters marks the listed ones, and the last loop
    // drops the rest.
    for (auto& [address, track] : tracks_) track.seen = false;
    tariff_.reset();
    for (int i = 0; i < meters_.meterCount && i < kMeterSlots; ++i) {
        const CTessun& meter = meters_.meters[i];
        if (meter.address == 0) continue;
        // Looked up by address, so a meter keeps its track when its slot changes. A new address
        // gets a fresh Track with everything due.
        Track& track = tracks_[meter.address];
        if (track.addressText.empty()) {
            track.addressText = meter.AddressText();
            track.hourKey = PublishedHourKey(store_, track.addressText);
        }
        track.seen = true;
        PublishMeter(meter, track);
    }
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        // A meter no longer listed (a new search dropped it).
        if (it->second.online)
            client_->Publish(MeterTopic(config_.prefix, it->second.addressText, "availability"), kOffline, true);
        // erase returns the next entry, so the loop does not advance here. If the meter comes
        // back, it starts with a fresh Track and is announced anew.
        it = tracks_.erase(it);
    }
}

void MeterBridge::PublishMeter(const CTessun& meter, Track& track) {
    const std::string& address = track.addressText;
    const bool online = meter.IsConnected() != 0;
    // availabilityDue starts true, so a meter that is offline when first seen is published as
    // well.
    if (online != track.online || track.availabilityDue) {
        client_->Publish(MeterTopic(config_.prefix, address, "availability"), online ? kOnline : kOffline, true);
        track.online = online;
        track.availabilityDue = false;
    }
    if (!online) {
        track.measureState = -1;  // the state goes out again once the meter is back
        return;
    }
    // Name, version and measuring state are all known once MeasurementState is.
    const int state = meter.MeasurementState();
    // The due flags are left as they are, so the next Sample tries again.
    if (state == -1) return;
    const DeviceInfo device{address, meter.Name(), meter.FirmwareVersionText()};
    const bool changed = device != track.device;
    // Stored before PublishDiscovery, which takes the device from the track.
    track.device = device;
    if (config_.discovery && (track.discoveryDue || changed)) PublishDiscovery(track);
    track.discoveryDue = false;
    // A measuring meter's state waits for its first reading rather than saying 0 W.
    const bool readingDue = state == 1 && meter.sampleCount == 0;
    // State 1 goes out at every Sample once there is a reading, other states only on a change or
    // when due. While a reading is awaited, measureState and stateDue stay untouched, so the state
    // is still sent afterwards.
    if (!readingDue && (state == 1 || state != track.measureState || track.stateDue)) {
        // Price and factor are read afresh once a second, and only when a state goes out.
        if (!tariff_) tariff_ = ReadTariff(&store_);
        client_->Publish(MeterTopic(config_.prefix, address, "state"),
                         StatePayload(ReadingOf(meter, tariff_->price, tariff_->co2)), true);
        track.measureState = state;
        track.stateDue = false;
    }
    PublishHours(meter, track);
}

void MeterBridge::PublishDiscovery(const Track& track) {
    // These must be the topics PublishMeter publishes to, since the configs point Home Assistant
    // at them.
    const DiscoveryTopics topics{MeterTopic(config_.prefix, track.device.addressText, "state"),
                                 MeterTopic(config_.prefix, track.device.addressText, "availability"), bridgeTopic_};
    const OriginInfo origin{LoadString(kStringAppTitle), TESSUN_VERSION, config_.supportUrl};
    for (const SensorRow& row : kSensorRows) {
        client_->Publish(DiscoveryTopic(track.device.addressText, row.key),
                         DiscoveryPayload(row, LoadString(row.nameId), track.device, topics, origin), true);
    }
}

void MeterBridge::PublishHours(const CTessun& meter, Track& track) {
    // From a partly mirrored ring, newer hours could move hourKey past older ones fetched later,
    // which would then never be published.
    if (!HourRingMirrored(meter)) return;
    const std::string topic = MeterTopic(config_.prefix, track.addressText, "hour");
    // After a gap of 60 hours, three Samples send 24, 24 and 12.
    const auto hours = HourRecordsAfter(meter, track.hourKey, kHoursPerSample);
    if (hours.empty()) return;
    for (const HourRecord& hour : hours) client_->Publish(topic, HourPayload(LocalIsoTime(hour.start), hour.wh), false);
    // The hours come sorted, so the last has the highest key. It is kept only after the hours went
    // to the client: a stop in between repeats hours rather than skipping them.
    track.hourKey = hours.back().key;
    KeepPublishedHourKey(store_, track.addressText, track.hourKey);
}

bool MeterBridge::PublishOffline() {
    if (!Connected()) return false;
    // Only meters last published as online need this. The program's own topic follows after them.
    for (const auto& [address, track] : tracks_)
        if (track.online)
            client_->Publish(MeterTopic(config_.prefix, track.addressText, "availability"), kOffline, true);
    client_->Publish(bridgeTopic_, kOffline, true);
    return true;
}

}  // namespace tessun
