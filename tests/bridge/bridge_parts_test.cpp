// The bridge's pure pieces: its settings, the back-off, what it reads from a record, the hour
// records from the mirror, and the JSON of names that are not plain text.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <ctime>

#include "bridge/bridge_config.h"
#include "bridge/hour_records.h"
#include "tests/e2e/link_rig.h"
#include "bridge/local_iso_time.h"
#include "bridge/meter_reading.h"
#include "bridge/payloads.h"
#include "bridge/reconnect_backoff.h"
#include "meterlink/ring.h"
#include "bridge/topics.h"

namespace tessun::test {
namespace {

struct ConfigCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> values;  // MQTT section
    bool enabled;
    uint16_t port;
    const char* prefix;
    bool discovery;
    const char* user = "";
};

class BridgeConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BridgeConfigTest, ReadsTheSectionWithItsDefaults) {
    const ConfigCase c = GetParam();
    e2e::MemoryStore store;
    for (const auto& [name, value] : c.values) store.values[{kSectionMqtt, name}] = value;
    const BridgeConfig config = ReadBridgeConfig(store);
    EXPECT_EQ(config.Enabled(), c.enabled);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.prefix, c.prefix);
    EXPECT_EQ(config.discovery, c.discovery);
    EXPECT_EQ(config.user, c.user);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BridgeConfigTest,
    ::testing::Values(
        ConfigCase{"empty", {}, false, 1883, "tessun", true},
        ConfigCase{"blank_host", {{kKeyMqttHost, "  "}}, false, 1883, "tessun", true},
        ConfigCase{"host", {{kKeyMqttHost, "broker.lan"}}, true, 1883, "tessun", true},
        ConfigCase{"tls_port", {{kKeyMqttHost, "b"}, {kKeyMqttTls, "1"}}, true, 8883, "tessun", true},
        ConfigCase{"own_port", {{kKeyMqttHost, "b"}, {kKeyMqttTls, "1"}, {kKeyMqttPort, "18883"}}, true, 18883, "tessun", true},
        ConfigCase{"port_zero", {{kKeyMqttHost, "b"}, {kKeyMqttPort, "0"}}, true, 1883, "tessun", true},
        ConfigCase{"port_too_big", {{kKeyMqttHost, "b"}, {kKeyMqttPort, "65536"}}, true, 1883, "tessun", true},
        ConfigCase{"prefix_levels", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, "home/meters"}}, true, 1883, "home/meters", true},
        ConfigCase{"prefix_wildcard", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, "home/+"}}, true, 1883, "tessun", true},
        ConfigCase{"prefix_slash", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, "home/"}}, true, 1883, "tessun", true},
        // MQTT drops a topic with a control character, U+0000 or a noncharacter in it.
        ConfigCase{"prefix_control", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, "home\tmeters"}}, true, 1883, "tessun", true},
        ConfigCase{"prefix_nul", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, std::string("home\0m", 6)}}, true, 1883, "tessun", true},
        ConfigCase{"prefix_noncharacter", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, "home/\xEF\xBF\xBF"}}, true, 1883, "tessun", true},
        ConfigCase{"user", {{kKeyMqttHost, "b"}, {kKeyMqttUser, "電力 tessun"}}, true, 1883, "tessun", true, "電力 tessun"},
        // A user name MQTT cannot carry would be dropped by the client: the bridge connects without one.
        ConfigCase{"user_control", {{kKeyMqttHost, "b"}, {kKeyMqttUser, "tes\x13"}}, true, 1883, "tessun", true, ""},
        ConfigCase{"prefix_japanese", {{kKeyMqttHost, "b"}, {kKeyMqttPrefix, "家/電力"}}, true, 1883, "家/電力", true},
        ConfigCase{"no_discovery", {{kKeyMqttHost, "b"}, {kKeyMqttDiscovery, "0"}}, true, 1883, "tessun", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeBackoff, DoublesFromOneSecondUpToAMinute) {
    std::vector<int> waits{kFirstBackoffSeconds};
    while (waits.size() < 9) waits.push_back(NextBackoffSeconds(waits.back()));
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

TEST(BridgeSettings, InstallationIdIsMadeOnceAndKept) {
    e2e::MemoryStore store;
    const std::string id = InstallationId(store);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(InstallationId(store), id);
    e2e::MemoryStore other;
    EXPECT_NE(InstallationId(other), id);
    store.values[{kSectionMqtt, kKeyMqttId}] = "a/b+#";  // edited by hand into a form a topic cannot hold
    EXPECT_NE(InstallationId(store), "a/b+#");
}

TEST(BridgeTopics, HostNameBecomesOneTopicLevel) {
    EXPECT_EQ(BridgeIdOf("living-room.lan"), "living-room_lan");
    EXPECT_EQ(BridgeIdOf("a/b+c#d e"), "a_b_c_d_e");
    EXPECT_EQ(BridgeAvailabilityTopic("tessun", BridgeIdOf("pc")), "tessun/bridge/pc/availability");
}

// Sets the five-byte energy counter of a record's mirror (12 counts a milliwatt-hour).
void SetCounter(CTessun& meter, uint64_t counts) {
    for (int k = 0; k < 5; ++k) meter.image[kEnergyCounter + k] = static_cast<uint8_t>(counts >> (8 * k));
}

TEST(BridgeReading, UnitsChargeAndCo2FromTheRecord) {
    CTessun meter;
    meter.power = 523400;
    meter.voltage = 100.5;
    meter.current = 5234.5;
    SetCounter(meter, 48000);
    const MeterReading r = ReadingOf(meter, 25, 550);
    EXPECT_DOUBLE_EQ(r.powerW, 523.4);
    EXPECT_DOUBLE_EQ(r.voltageV, 100.5);
    EXPECT_DOUBLE_EQ(r.currentA, 5.2345);
    EXPECT_DOUBLE_EQ(r.energyKWh, 0.004);
    EXPECT_DOUBLE_EQ(r.chargeYen, 0.1);  // 25 yen/kWh x 4 Wh
    EXPECT_DOUBLE_EQ(r.co2Kg, 0.0022);   // 550 g/kWh x 4 Wh
    EXPECT_FALSE(r.measuring);           // state not yet known
    EXPECT_TRUE(r.time.empty());

    // The largest counter at the largest price does not wrap.
    SetCounter(meter, (uint64_t{1} << 40) - 1);
    EXPECT_DOUBLE_EQ(ReadingOf(meter, 0xFFFFFFFFu, 0).chargeYen,
                     static_cast<double>(meter.EnergyMilliwattHours()) * 4294967295.0 / 1e6);
}

TEST(BridgeReading, TimeIsTheNewestSampleAlsoAfterTheSamplesWrapped) {
    CTessun meter;
    meter.sampleCount = kSampleCapacity;
    meter.sampleHead = 5;  // the newest is at 4
    meter.samples[4] = {15, 0, 12, 10, 6, 25, 0, 0, 0};
    meter.samples[599] = {14, 0, 12, 10, 6, 25, 0, 0, 0};
    EXPECT_EQ(ReadingOf(meter, 25, 550).time, "2025-06-10T12:00:15+09:00");
    meter.samples[4][4] = 13;  // month 13: no time
    EXPECT_TRUE(ReadingOf(meter, 25, 550).time.empty());
}

TEST(BridgeIsoTime, CarriesTheLocalOffset) {
    const int64_t t = e2e::HostTime(2025, 6, 10, 12, 0, 15);
    EXPECT_EQ(LocalIsoTime(t), "2025-06-10T12:00:15+09:00");
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC+3:30", 1);
    tzset();
    EXPECT_EQ(LocalIsoTime(t), "2025-06-09T23:30:15-03:30");
    setenv("TZ", saved.c_str(), 1);
    tzset();
}

// A record with an hour ring of the meter's layout at 0x5A80, 768 slots of 7 bytes.
class HourRingTest : public ::testing::Test {
protected:
    static constexpr uint32_t kBase = 0x5A80;
    void SetUp() override {
        const uint32_t size = 768 * 7;
        const uint32_t fields[] = {kBase, size, 7};
        for (int f = 0; f < 3; ++f)
            for (int k = 0; k < 4; ++k)
                meter.image[kHourRingDescriptor + 4 * f + k] = static_cast<uint8_t>(fields[f] >> (8 * k));
    }
    // Writes the record into slot with its raw value; count and write position follow.
    void Put(uint32_t slot, uint8_t hour, uint8_t day, uint32_t raw) {
        uint8_t* r = meter.image.data() + kBase + slot * 7;
        const uint8_t bytes[] = {hour,
                                 day,
                                 6,
                                 25,
                                 static_cast<uint8_t>(raw),
                                 static_cast<uint8_t>(raw >> 8),
                                 static_cast<uint8_t>(raw >> 16)};
        std::copy(std::begin(bytes), std::end(bytes), r);
        count = std::max(count, slot + 1);
        for (int k = 0; k < 4; ++k) {
            meter.image[kHourRingDescriptor + 12 + k] = static_cast<uint8_t>((kBase + count * 7) >> (8 * k));
            meter.image[kHourRingDescriptor + 16 + k] = static_cast<uint8_t>(count >> (8 * k));
        }
    }
    CTessun meter;
    uint32_t count = 0;
};

TEST_F(HourRingTest, RecordsAfterAKeyInTimeOrderWithEnergyAndLimit) {
    // A wrapped ring: the newest hours stand at the lowest slots.
    Put(0, 1, 11, 2000);
    Put(1, 2, 11, 3000);
    Put(2, 22, 10, 1000);
    Put(3, 23, 10, 1500);
    Put(4, 30, 10, 9);  // hour 30: not a record
    ASSERT_TRUE(meter.ReadRingDescriptor(kHourRingDescriptor).valid);

    const auto all = HourRecordsAfter(meter, 0, 100);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].start, e2e::HostTime(2025, 6, 10, 22, 0, 0));
    EXPECT_EQ(all[3].start, e2e::HostTime(2025, 6, 11, 2, 0, 0));
    EXPECT_DOUBLE_EQ(all[0].wh, 5.0);  // raw 1000: 5000 mW for an hour
    EXPECT_DOUBLE_EQ(all[3].wh, 15.0);

    const auto later = HourRecordsAfter(meter, all[1].key, 100);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].start, all[2].start);
    const auto first = HourRecordsAfter(meter, 0, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].start, all[1].start);  // the oldest ones first
}

TEST_F(HourRingTest, MirroredOnlyWhenEverySlotIsFetched) {
    Put(0, 1, 11, 2000);
    Put(1, 2, 11, 3000);
    EXPECT_FALSE(HourRingMirrored(meter));
    std::fill(meter.fetched.begin() + kBase, meter.fetched.begin() + kBase + 7, 0xFF);
    EXPECT_FALSE(HourRingMirrored(meter));
    std::fill(meter.fetched.begin() + kBase, meter.fetched.begin() + kBase + 14, 0xFF);
    EXPECT_TRUE(HourRingMirrored(meter));
}

TEST(BridgePayloads, NamesAreJsonTextWhateverTheyHold) {
    const DeviceInfo device{"025453000001", "a\"b\\c\n{\"x\":1}</>", "01.00"};
    const QByteArray payload = DiscoveryPayload(kSensorRows[5], "CO2排出量", device, {"s", "m", "b"});
    QJsonParseError error;
    const QJsonObject config = QJsonDocument::fromJson(payload, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    EXPECT_EQ(config["device"].toObject()["name"].toString().toStdString(), device.name);
    EXPECT_EQ(config["name"].toString(), QStringLiteral("CO2排出量"));
    EXPECT_FALSE(config.contains("device_class"));  // no Home Assistant class for a mass of CO2
    EXPECT_FALSE(config.contains("x"));
}

// A meter may hold any UTF-16 name; what the bridge says is that name to the last character, a
// byte order mark that starts it too. (Read as bytes: Qt's own JSON reader drops such a mark.)
TEST(BridgePayloads, NamesKeepEveryCharacter) {
    for (const std::string name : {"\xEF\xBB\xBF台所", "\xEF\xBB\xBF", "a\xEF\xBB\xBF", "\xEF\xBF\xBF\xEF\xBF\xBE"}) {
        const DeviceInfo device{"025453000001", name, ""};
        const std::string payload = DiscoveryPayload(kSensorRows[0], "電力", device, {"s", "m", "b"}).toStdString();
        EXPECT_NE(payload.find("\"name\":\"" + name + "\""), std::string::npos) << payload;
    }
}

}  // namespace
}  // namespace tessun::test
