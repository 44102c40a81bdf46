// The bridge against a real Mosquitto broker on loopback and simulated meters over sockets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/bridge/bridge_rig.h"
#include "bridge/hour_records.h"
#include "bridge/local_iso_time.h"
#include "bridge/meter_reading.h"
#include "bridge/password_source.h"
#include "bridge/payloads.h"
#include "meterlink/settings_keys.h"
#include "bridge/topics.h"

namespace tessun::test {
namespace {

sim::MeterConfig Measuring(int historyDays = 0) {
    sim::MeterConfig config;
    config.measuring = true;
    config.historyDays = historyDays;
    return config;
}

// A rig with a running broker, a subscriber and one measuring meter whose state is known.
class BridgeBrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.broker.Start());
        rig.subscriber = std::make_unique<Subscriber>(rig.broker.Port());
        ASSERT_TRUE(rig.subscriber->Ok());
    }
    // Starts the bridge and runs until it is connected and the meter measures with a reading.
    void Connect(CTessun& meter, BridgeConfig config = {}) {
        rig.StartBridge(std::move(config));
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.bridge->Connected(); }, 5000)) << rig.log.str();
        ASSERT_TRUE(rig.RunUntil(
            [&] { return rig.bridge->Connected() && meter.MeasurementState() == 1 && meter.sampleCount >= 2; }, 60));
    }
    size_t Count(const std::string& topic) const { return rig.subscriber->On(topic).size(); }

    BridgeRig rig;
};

TEST_F(BridgeBrokerTest, StateEverySecondCarriesTheRecordsValues) {
    CTessun& meter = rig.AddMeter(Measuring());
    rig.store.WriteProfileInt(kSectionSetting, kKeyPrice, 31);
    rig.store.WriteProfileInt(kSectionSetting, kKeyCo2, 470);
    Connect(meter);
    const std::string topic = MeterTopic("tessun", meter.AddressText(), "state");
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(topic) >= 1; }, 5000));
    for (int second = 0; second < 4; ++second) {
        for (int k = 0; k < 10; ++k) rig.Tick();
        const MeterReading expected = ReadingOf(meter, 31, 470);
        const size_t before = Count(topic);
        rig.bridge->Sample();
        ASSERT_TRUE(rig.WaitUntil([&] { return Count(topic) == before + 1; }, 5000)) << "second " << second;
        const QJsonObject state = rig.subscriber->LatestJson(topic);
        EXPECT_EQ(state["power"].toDouble(), meter.power / 1000.0);
        EXPECT_EQ(state["voltage"].toDouble(), meter.voltage);
        EXPECT_EQ(state["current"].toDouble(), meter.current / 1000.0);
        EXPECT_EQ(state["energy"].toDouble(), expected.energyKWh);
        EXPECT_EQ(state["charge"].toDouble(), expected.chargeYen);
        EXPECT_EQ(state["co2"].toDouble(), expected.co2Kg);
        EXPECT_TRUE(state["measuring"].toBool());
        EXPECT_EQ(state["time"].toString().toStdString(), expected.time);
        EXPECT_FALSE(expected.time.empty());
        EXPECT_FALSE(rig.subscriber->On(topic).back().retained);
    }
    EXPECT_GT(meter.power, 0);

    // A stop is a change of state: one message saying so, and none while it stays stopped.
    meter.Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return meter.MeasurementState() == 0; }, 30));
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.subscriber->LatestJson(topic)["measuring"].toBool(); }, 5));
    // A stopped meter measures nothing: power, voltage and current are unknown; the totals stay.
    const QJsonObject stoppedState = rig.subscriber->LatestJson(topic);
    for (const char* key : {"power", "voltage", "current"}) EXPECT_TRUE(stoppedState[key].isNull()) << key;
    EXPECT_EQ(stoppedState["energy"].toDouble(), ReadingOf(meter, 31, 470).energyKWh);
    EXPECT_EQ(stoppedState["charge"].toDouble(), ReadingOf(meter, 31, 470).chargeYen);
    EXPECT_GT(stoppedState["energy"].toDouble(), 0.0);
    const size_t stopped = Count(topic);
    rig.RunUntil([] { return false; }, 5);
    // The meter's offline comes over the same connection after anything sent before it.
    const std::string availability = MeterTopic("tessun", meter.AddressText(), "availability");
    meter.Close();
    rig.bridge->Sample();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.subscriber->On(availability).back().payload == "offline"; }, 5000));
    EXPECT_EQ(Count(topic), stopped);
}

TEST_F(BridgeBrokerTest, DiscoveryConfigsAreRetainedCompleteAndFollowARename) {
    CTessun& meter = rig.AddMeter(Measuring());
    BridgeConfig settings;
    settings.supportUrl = "http://support.test/tessun";
    Connect(meter, settings);
    const std::string address = meter.AddressText();
    const auto configTopic = [&](const char* key) { return DiscoveryTopic(address, key); };
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            return std::all_of(std::begin(kSensorRows), std::end(kSensorRows),
                               [&](const SensorRow& row) { return Count(configTopic(row.key)) == 1; });
        },
        5000));

    // A subscriber that comes later gets them as retained messages.
    Subscriber late(rig.broker.Port());
    ASSERT_TRUE(late.Ok());
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            late.Pump();
            return late.On(configTopic("co2")).size() == 1 && late.On(configTopic("power")).size() == 1 &&
                   late.On(configTopic("energy")).size() == 1;
        },
        5000));
    for (const SensorRow& row : kSensorRows) {
        const auto received = rig.subscriber->On(configTopic(row.key));
        ASSERT_EQ(received.size(), 1u) << row.key;
        QJsonParseError error;
        const QJsonObject config = QJsonDocument::fromJson(received[0].payload, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << row.key;
        EXPECT_EQ(config["unique_id"].toString().toStdString(), "tessun_" + address + "_" + row.key);
        EXPECT_EQ(config["state_topic"].toString().toStdString(), "tessun/" + address + "/state");
        EXPECT_EQ(config["value_template"].toString(), QString::fromLatin1(row.valueTemplate));
        EXPECT_EQ(config["unit_of_measurement"].toString(), QString::fromLatin1(row.unit));
        EXPECT_EQ(config["state_class"].toString(), QString::fromLatin1(row.stateClass));
        EXPECT_EQ(config.contains("device_class"), row.deviceClass != nullptr);
        const QJsonObject device = config["device"].toObject();
        EXPECT_EQ(device["name"].toString().toStdString(), meter.Name());
        EXPECT_EQ(device["model"].toString(), QStringLiteral("TESSUN"));
        EXPECT_EQ(device["sw_version"].toString(), QStringLiteral("01.00"));
        EXPECT_FALSE(config.contains("object_id")) << row.key;
        EXPECT_EQ(config["default_entity_id"].toString().toStdString(), "sensor.tessun_" + address + "_" + row.key);
        EXPECT_EQ(device["connections"].toArray(), (QJsonArray{QJsonArray{"bluetooth", "02:54:53:00:00:01"}}));
        const QJsonObject origin = config["origin"].toObject();
        EXPECT_EQ(origin["name"].toString(), QStringLiteral("Velmor Tessun"));
        EXPECT_FALSE(origin["sw_version"].toString().isEmpty());
        EXPECT_EQ(origin["support_url"].toString(), QStringLiteral("http://support.test/tessun"));
        const QJsonArray availability = config["availability"].toArray();
        ASSERT_EQ(availability.size(), 2);
        EXPECT_EQ(availability[1].toObject()["topic"].toString().toStdString(), rig.bridge->BridgeTopic());
    }
    EXPECT_EQ(rig.subscriber->LatestJson(configTopic("energy"))["state_class"].toString(),
              QStringLiteral("total_increasing"));
    EXPECT_EQ(rig.subscriber->LatestJson(configTopic("power"))["device_class"].toString(), QStringLiteral("power"));

    // A rename sends every config again with the new name, encoded as JSON text.
    const std::string name = "居間の\"冷蔵庫\" \\ {1}";
    meter.SetName(name);
    ASSERT_TRUE(rig.RunUntil([&] { return Count(configTopic("co2")) == 2; }, 10));
    for (const SensorRow& row : kSensorRows) {
        const auto received = rig.subscriber->On(configTopic(row.key));
        ASSERT_EQ(received.size(), 2u) << row.key;
        EXPECT_EQ(QJsonDocument::fromJson(received[1].payload)["device"]["name"].toString().toStdString(), name);
    }
}

TEST_F(BridgeBrokerTest, AvailabilityFollowsTheMeterAndTheProgramEnd) {
    CTessun& meter = rig.AddMeter(Measuring());
    Connect(meter);
    const std::string topic = MeterTopic("tessun", meter.AddressText(), "availability");
    const std::string bridgeTopic = rig.bridge->BridgeTopic();
    const auto online = [&](const std::string& t) { return Count(t) >= 1 && rig.subscriber->On(t).back().payload == "online"; };
    ASSERT_TRUE(rig.WaitUntil([&] { return online(topic) && online(bridgeTopic); }, 5000));

    meter.Close();
    rig.bridge->Sample();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.subscriber->On(topic).back().payload == "offline"; }, 5000));

    meter.reconnect = 1;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.subscriber->On(topic).back().payload == "online"; }, 30));

    // Ending says offline for the meter and the program, as retained messages.
    rig.bridge.reset();
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            return rig.subscriber->On(topic).back().payload == "offline" &&
                   rig.subscriber->On(bridgeTopic).back().payload == "offline";
        },
        5000));
    Subscriber late(rig.broker.Port());
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            late.Pump();
            return !late.On(topic).empty() && !late.On(bridgeTopic).empty();
        },
        5000));
    EXPECT_TRUE(late.On(topic).back().retained);
    EXPECT_EQ(late.On(bridgeTopic).back().payload, "offline");
}

TEST_F(BridgeBrokerTest, ReconnectsAfterTheBrokerReturnsWithoutHoldingUpTheTick) {
    CTessun& meter = rig.AddMeter(Measuring());
    Connect(meter);
    const std::string configTopic = DiscoveryTopic(meter.AddressText(), "power");
    const std::string availability = MeterTopic("tessun", meter.AddressText(), "availability");
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(configTopic) == 1; }, 5000));

    rig.subscriber.reset();
    rig.broker.Stop();
    // Through the outage (two attempts to reconnect, at 1 s and 3 s): what one second's bridge reading and the
    // events of a tick take, while the meter goes on measuring. The 99th percentile judges the
    // work; the longest, which a busy machine's scheduler also lengthens, catches any waiting.
    std::vector<int64_t> ticks;
    QElapsedTimer outage;
    outage.start();
    while (outage.elapsed() < 3500) {
        for (int k = 0; k < 10; ++k) {
            rig.Tick();
            QElapsedTimer one;
            one.start();
            if (k == 9) rig.bridge->Sample();
            QCoreApplication::processEvents();
            ticks.push_back(one.nsecsElapsed());
        }
    }
    EXPECT_FALSE(rig.bridge->Connected());
    std::sort(ticks.begin(), ticks.end());
    const int64_t p99 = ticks[ticks.size() * 99 / 100];
    RecordProperty("bridge_work_p99_us", static_cast<int>(p99 / 1000));
    RecordProperty("bridge_work_longest_us", static_cast<int>(ticks.back() / 1000));
    EXPECT_LT(p99, 1'000'000) << "the bridge's work in a tick";
    EXPECT_LT(ticks.back(), 100'000'000) << "the bridge waited in a tick";
    EXPECT_EQ(meter.MeasurementState(), 1);

    ASSERT_TRUE(rig.broker.Start());
    // The back-off has reached 4 s in this outage.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.bridge->Connected(); }, 10000));
    rig.subscriber = std::make_unique<Subscriber>(rig.broker.Port());
    ASSERT_TRUE(rig.subscriber->Ok());
    // The restarted broker kept nothing: what it holds now the bridge published anew.
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(configTopic) == 1 && Count(availability) == 1; }, 5000));
    EXPECT_EQ(rig.subscriber->On(availability).back().payload, "online");
    // The first subscriber may have seen it live; one that comes later gets it from the broker.
    Subscriber late(rig.broker.Port());
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            late.Pump();
            return !late.On(availability).empty();
        },
        5000));
    EXPECT_TRUE(late.On(availability).back().retained);

    const std::string log = rig.log.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;  // connected, lost, connected
}

TEST_F(BridgeBrokerTest, HostNameIsResolvedAndEachAddressTried) {
    BridgeConfig config;
    config.host = "localhost";  // may name ::1 first, where the test broker does not listen
    rig.StartBridge(config);
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.bridge->Connected(); }, 5000)) << rig.log.str();
}

TEST_F(BridgeBrokerTest, HourRecordsGoOutOnceInTimeOrderAndEachNewHourFollows) {
    // Starts shortly before an hour ends, with a day of history.
    rig.clock.Pass(e2e::HostTime(2025, 6, 10, 12, 58, 0) - rig.clock.Now());  // before any meter
    CTessun& meter = rig.AddMeter(Measuring(2));
    Connect(meter);
    const std::string topic = MeterTopic("tessun", meter.AddressText(), "hour");
    ASSERT_TRUE(rig.RunUntil([&] { return HourRingMirrored(meter); }, 120));
    const auto kept = HourRecordsAfter(meter, 0, 10000);
    ASSERT_GT(kept.size(), 24u);
    ASSERT_TRUE(rig.RunUntil([&] { return Count(topic) >= kept.size(); }, 10 + kept.size() / 24));
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(topic) >= kept.size(); }, 5000));
    const auto received = rig.subscriber->On(topic);
    ASSERT_EQ(received.size(), kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        const QJsonObject hour = QJsonDocument::fromJson(received[k].payload).object();
        EXPECT_EQ(hour["start"].toString().toStdString(), LocalIsoTime(kept[k].start)) << k;
        EXPECT_EQ(hour["wh"].toDouble(), kept[k].wh) << k;
    }

    // 13:00 closes the hour 12:00; the next re-read of the rings brings it in.
    ASSERT_TRUE(rig.RunUntil([&] { return Count(topic) == kept.size() + 1; }, 150));
    const QJsonObject newest = rig.subscriber->LatestJson(topic);
    EXPECT_EQ(newest["start"].toString().toStdString(), LocalIsoTime(e2e::HostTime(2025, 6, 10, 12, 0, 0)));
    EXPECT_GT(newest["wh"].toDouble(), 0.0);
}

TEST_F(BridgeBrokerTest, StartWithEraseIsANewCycleOfTheChargeNotADrop) {
    CTessun& meter = rig.AddMeter(Measuring(2));
    rig.store.WriteProfileInt(kSectionSetting, kKeyPrice, 31);
    Connect(meter);
    const std::string topic = MeterTopic("tessun", meter.AddressText(), "state");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.subscriber->LatestJson(topic)["charge"].toDouble() > 1.0; }, 10));
    meter.Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return meter.MeasurementState() == 0; }, 30));
    meter.StartWithErase();  // Yes to "clear data" on Start
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            const QJsonObject state = rig.subscriber->LatestJson(topic);
            return state["measuring"].toBool() && state["charge"].toDouble() < 1.0;
        },
        60));
    rig.RunUntil([] { return false; }, 3);

    const QJsonObject charge = rig.subscriber->LatestJson(DiscoveryTopic(meter.AddressText(), "charge"));
    EXPECT_EQ(charge["state_class"].toString(), QStringLiteral("total"));
    ASSERT_EQ(charge["last_reset_value_template"].toString(), QStringLiteral("{{ value_json.last_reset | default('') }}"));
    // What Home Assistant reads: within one last_reset the charge never falls; a fall comes
    // with a later last_reset, the start of a new cycle.
    QString lastReset;
    double previous = 0.0;
    int cycles = 0;
    for (const Received& r : rig.subscriber->On(topic)) {
        const QJsonObject state = QJsonDocument::fromJson(r.payload).object();
        const QString reset = state["last_reset"].toString();
        ASSERT_FALSE(reset.isEmpty()) << r.payload.toStdString();
        const double value = state["charge"].toDouble();
        if (reset != lastReset) {
            EXPECT_GT(reset, lastReset);  // ISO 8601 in one offset: text order is time order
            lastReset = reset;
            ++cycles;
        } else {
            EXPECT_GE(value, previous) << r.payload.toStdString();
        }
        previous = value;
    }
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(lastReset.toStdString(), LocalIsoTime(rig.clock.Now() - meter.ElapsedSinceStart()));
}

TEST_F(BridgeBrokerTest, HomeAssistantsBirthRepublishesEverythingAndTheStateIsKept) {
    CTessun& meter = rig.AddMeter(Measuring());
    Connect(meter);
    const std::string address = meter.AddressText();
    const std::string state = MeterTopic("tessun", address, "state");
    const std::string availability = MeterTopic("tessun", address, "availability");
    meter.Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return meter.MeasurementState() == 0; }, 30));
    // The stopped state has come (an empty list would read as not measuring too).
    ASSERT_TRUE(rig.RunUntil(
        [&] { return Count(state) > 0 && !rig.subscriber->LatestJson(state)["measuring"].toBool(); }, 5));
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(DiscoveryTopic(address, "co2")) == 1; }, 5000));
    const size_t states = Count(state);
    const size_t availabilities = Count(availability);
    const size_t bridgeAvailabilities = Count(rig.bridge->BridgeTopic());

    rig.subscriber->Publish("homeassistant/status", "online");
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            return std::all_of(std::begin(kSensorRows), std::end(kSensorRows),
                               [&](const SensorRow& row) { return Count(DiscoveryTopic(address, row.key)) == 2; }) &&
                   Count(state) == states + 1 && Count(availability) == availabilities + 1 &&
                   Count(rig.bridge->BridgeTopic()) == bridgeAvailabilities + 1;
        },
        5000));
    EXPECT_EQ(rig.subscriber->On(availability).back().payload, "online");
    // Home Assistant's own last will asks for nothing.
    rig.subscriber->Publish("homeassistant/status", "offline");
    rig.RunUntil([] { return false; }, 2);
    EXPECT_EQ(Count(state), states + 1);

    // A subscriber that comes later (Home Assistant after its restart) gets the stopped meter's state.
    Subscriber late(rig.broker.Port());
    ASSERT_TRUE(late.Ok());
    ASSERT_TRUE(rig.WaitUntil(
        [&] {
            late.Pump();
            return !late.On(state).empty();
        },
        5000));
    EXPECT_TRUE(late.On(state).back().retained);
    const QJsonObject kept = late.LatestJson(state);
    EXPECT_FALSE(kept["measuring"].toBool());
    EXPECT_EQ(kept["energy"].toDouble(), ReadingOf(meter, 0, 0).energyKWh);
}

TEST_F(BridgeBrokerTest, TwoInstancesOfOneHostKeepTheirOwnSessions) {
    CTessun& meter = rig.AddMeter(Measuring());
    Connect(meter);
    // The second user's program, with its own settings, on the same computer.
    e2e::MemoryStore otherStore;
    std::ostringstream otherLog;
    BridgeConfig config;
    config.host = "127.0.0.1";
    config.port = rig.broker.Port();
    MeterBridge other(config, rig.meters, otherStore, otherLog);
    other.Start(0);
    ASSERT_TRUE(rig.WaitUntil([&] { return other.Connected() && rig.bridge->Connected(); }, 5000));
    EXPECT_NE(other.ClientId(), rig.bridge->ClientId());
    EXPECT_NE(other.BridgeTopic(), rig.bridge->BridgeTopic());
    // The id is kept: the same installation has the same one next time.
    EXPECT_EQ(MeterBridge(config, rig.meters, otherStore, otherLog).ClientId(), other.ClientId());

    const int connections = rig.broker.ConnectionsLogged();
    QElapsedTimer watch;
    watch.start();
    rig.WaitUntil([&] { return watch.elapsed() > 3000; }, 4000);
    EXPECT_EQ(rig.broker.ConnectionsLogged(), connections) << "a session was taken over";
    EXPECT_TRUE(other.Connected());
    EXPECT_TRUE(rig.bridge->Connected());
    for (const std::string& topic : {other.BridgeTopic(), rig.bridge->BridgeTopic()}) {
        ASSERT_FALSE(rig.subscriber->On(topic).empty()) << topic;
        EXPECT_EQ(rig.subscriber->On(topic).back().payload, "online") << topic;
    }
}

TEST_F(BridgeBrokerTest, HourRecordsAreNotSentAgainAfterARestart) {
    CTessun& meter = rig.AddMeter(Measuring(40));
    Connect(meter);
    const std::string topic = MeterTopic("tessun", meter.AddressText(), "hour");
    ASSERT_TRUE(rig.RunUntil([&] { return HourRingMirrored(meter); }, 120));
    const size_t kept = HourRecordsAfter(meter, 0, 10000).size();
    ASSERT_EQ(kept, 768u);
    rig.RunUntil([&] { return Count(topic) >= kept; }, 10 + kept / 24);
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(topic) >= kept; }, 10000)) << Count(topic);

    // The program ends and starts again with the same settings; the meter connects again.
    rig.bridge.reset();
    meter.Close();
    meter.reconnect = 1;
    Connect(meter);
    ASSERT_TRUE(rig.RunUntil([&] { return HourRingMirrored(meter); }, 120));
    rig.RunUntil([] { return false; }, 5 + kept / 24);
    rig.WaitUntil([] { return false; }, 1000);
    const auto received = rig.subscriber->On(topic);
    std::set<QByteArray> starts;
    for (const Received& r : received)
        EXPECT_TRUE(starts.insert(QJsonDocument::fromJson(r.payload)["start"].toString().toUtf8()).second)
            << r.payload.toStdString();
    EXPECT_EQ(received.size(), kept);
}

// Password from the environment; a refusal is one log line however often the bridge tries again.
struct CredentialsCase {
    const char* name;
    const char* user;
    const char* password;  // null: the variable is not set
    bool connects;
};

class BridgeCredentialsTest : public ::testing::TestWithParam<CredentialsCase> {
protected:
    void TearDown() override { qunsetenv(kPasswordVariable); }
};

TEST_P(BridgeCredentialsTest, PasswordFromTheEnvironment) {
    const CredentialsCase c = GetParam();
    BridgeRig rig({QStringLiteral("meter"), QStringLiteral("s3cret-pw"), {}, {}});
    ASSERT_TRUE(rig.broker.Start());
    if (c.password) qputenv(kPasswordVariable, c.password);
    BridgeConfig config;
    config.user = c.user;
    rig.StartBridge(config);
    // Read once and removed: the programs the process starts do not inherit it.
    EXPECT_FALSE(qEnvironmentVariableIsSet(kPasswordVariable));
    if (c.connects) {
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.bridge->Connected(); }, 5000));
        EXPECT_EQ(rig.log.str(), "tessun: MQTT: connected to 127.0.0.1:" + std::to_string(rig.broker.Port()) + "\n");
        return;
    }
    // Attempts at 0, 1 and 3 seconds.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.broker.ConnectionsLogged() >= 3; }, 10000));
    EXPECT_FALSE(rig.bridge->Connected());
    const std::string log = rig.log.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("refused the connection"), std::string::npos) << log;
    if (c.password) {
        EXPECT_EQ(log.find(c.password), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Broker, BridgeCredentialsTest,
                         ::testing::Values(CredentialsCase{"right", "meter", "s3cret-pw", true},
                                           CredentialsCase{"wrong", "meter", "not-the-pw", false},
                                           CredentialsCase{"none", "meter", nullptr, false},
                                           CredentialsCase{"anonymous", "", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// TLS with a CA the test makes: the broker's certificate is verified, name included.
struct TlsCase {
    const char* name;
    const char* serverCert;
    const char* caFile;
    const char* failure;  // null: it connects
};

class BridgeTlsTest : public ::testing::TestWithParam<TlsCase> {
protected:
    static void SetUpTestSuite() {
        certificates = new QTemporaryDir;
        made = MakeTestCertificates(certificates->path());
    }
    static void TearDownTestSuite() { delete certificates; }
    static QString Cert(const char* name) { return certificates->filePath(QString::fromLatin1(name)); }
    static inline QTemporaryDir* certificates = nullptr;
    static inline bool made = false;
};

TEST_P(BridgeTlsTest, CertificateIsVerified) {
    const TlsCase c = GetParam();
    ASSERT_TRUE(made);
    BridgeRig rig({{}, {}, Cert(c.serverCert), Cert("server.key")});
    ASSERT_TRUE(rig.broker.Start());
    BridgeConfig config;
    config.tls = true;
    config.caFile = Cert(c.caFile).toStdString();
    rig.StartBridge(config);
    if (!c.failure) {
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.bridge->Connected(); }, 5000)) << rig.log.str();
        return;
    }
    ASSERT_TRUE(rig.WaitUntil([&] { return !rig.log.str().empty(); }, 5000));
    EXPECT_FALSE(rig.bridge->Connected());
    EXPECT_NE(rig.log.str().find(c.failure), std::string::npos) << rig.log.str();
}

INSTANTIATE_TEST_SUITE_P(
    Broker, BridgeTlsTest,
    ::testing::Values(TlsCase{"trusted", "server.pem", "ca.pem", nullptr},
                      TlsCase{"unknown_ca", "server.pem", "other-ca.pem", "TLS: unable to get local issuer"},
                      TlsCase{"other_name", "elsewhere.pem", "ca.pem", "TLS: IP address mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

// The server name of a TLS ClientHello as it arrives (record, handshake, then the extensions;
// extension 0 is server_name); empty while incomplete or without one.
std::string ServerNameOf(const QByteArray& hello) {
    const auto byte = [&](qsizetype at) { return at < hello.size() ? static_cast<uint8_t>(hello[at]) : 0; };
    const auto u16 = [&](qsizetype at) { return byte(at) << 8 | byte(at + 1); };
    if (byte(0) != 0x16 || hello.size() < 5 + u16(3)) return {};
    qsizetype at = 5 + 4 + 2 + 32;  // handshake header, version, random
    at += 1 + byte(at);             // session id
    at += 2 + u16(at);              // cipher suites
    at += 1 + byte(at);             // compression methods
    const qsizetype end = at + 2 + u16(at);
    for (at += 2; at + 4 <= end; at += 4 + u16(at + 2)) {
        if (u16(at) != 0) continue;
        // server_name_list length (2), name type (1), name length (2), name
        return hello.mid(at + 4 + 5, u16(at + 4 + 3)).toStdString();
    }
    return {};
}

TEST(BridgeTlsName, HostNameIsTheServerNameWhileEachAddressIsTried) {
    // Takes the connection and keeps what the client says first: its ClientHello.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    QByteArray hello;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = listener.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&hello, socket] { hello += socket->readAll(); });
    });
    BridgeRig rig;
    BridgeConfig config;
    config.host = "localhost";  // may name ::1 first, where nothing listens
    config.port = listener.serverPort();
    config.tls = true;
    rig.StartBridge(config);
    ASSERT_TRUE(rig.WaitUntil([&] { return !ServerNameOf(hello).empty(); }, 5000)) << hello.toHex().toStdString();
    EXPECT_EQ(ServerNameOf(hello), "localhost");
}

}  // namespace
}  // namespace tessun::test
