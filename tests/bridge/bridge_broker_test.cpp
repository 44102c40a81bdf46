// The bridge against a real Mosquitto broker on loopback and simulated meters over sockets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>

#include "bridge_rig.h"
#include "hour_records.h"
#include "local_iso_time.h"
#include "meter_reading.h"
#include "password_source.h"
#include "payloads.h"
#include "topics.h"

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
    rig.store.WriteProfileInt("SETTING", "PRICE", 31);
    rig.store.WriteProfileInt("SETTING", "CO2", 470);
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
    Connect(meter);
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
    ASSERT_TRUE(rig.WaitUntil([&] { return Count(topic) >= 1 && Count(bridgeTopic) >= 1; }, 5000));
    EXPECT_EQ(rig.subscriber->On(topic).back().payload, "online");
    EXPECT_EQ(rig.subscriber->On(bridgeTopic).back().payload, "online");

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

}  // namespace
}  // namespace tessun::test
