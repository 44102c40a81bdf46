// The settings values as read from a hand-written INI file, and what consumes them: the
// real-time panel and the history graphs scaled by price and CO2 factor, the start notice's
// flag, the meter's name as shown and as written to the meter, and the bridge's MQTT section,
// whose values must be ones the MQTT client can send as they are.
#include <mosquitto.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/bridge_config.h"
#include "tests/meterlink/fakes.h"
#include "views/graph_model.h"
#include "views/page_state.h"
#include "platform/profile_store.h"
#include "meterlink/tessun.h"
#include "bridge/topics.h"

namespace {

namespace fs = std::filesystem;
using tessun::test::PutDescriptor;

// A connected, measuring meter with a few records in each ring and a large energy counter, with
// nothing pending, so that the panel shows readings.
void FillMeter(tessun::CTessun& m) {
    uint8_t* image = m.image.data();
    image[0] = 1;
    const uint8_t counter[] = {0x9A, 0x78, 0x56, 0x34, 0x12};
    std::copy(std::begin(counter), std::end(counter), image + 0x40);
    image[0x45] = 1;
    const uint8_t start[] = {10, 20, 9, 12, 11, 23};
    std::copy(std::begin(start), std::end(start), image + 0x47);
    PutDescriptor(image, 0x2C, 0x100, 6 * 4, 6, 0x100 + 6 * 3, 4);
    PutDescriptor(image, 0x18, 0x200, 7 * 4, 7, 0x200 + 7 * 3, 4);
    PutDescriptor(image, 0x04, 0x300, 8 * 4, 8, 0x300 + 8 * 3, 4);
    const uint8_t day[] = {14, 11, 23, 0x10, 0x27, 0x00};
    const uint8_t hour[] = {22, 14, 11, 23, 0x10, 0x27, 0x00};
    const uint8_t minute[] = {13, 22, 14, 11, 23, 0xFF, 0xFF, 0x7F};
    for (int k = 0; k < 3; ++k) {
        std::copy(std::begin(day), std::end(day), image + 0x100 + 6 * k);
        std::copy(std::begin(hour), std::end(hour), image + 0x200 + 7 * k);
        std::copy(std::begin(minute), std::end(minute), image + 0x300 + 8 * k);
    }
    m.mode = 0;
    m.versionMajor = 1;
    m.versionMinor = 0;
    m.measureState = 1;
    m.power = 123456;
    m.voltage = 100.5;
    m.current = 1234.5;
    m.requestFlags = 0;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// Text the MQTT client sends as it is: well-formed UTF-8 that the library accepts.
bool MqttText(const std::string& text) {
    return text.size() <= 65535 &&
           mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

bool Trimmed(const std::string& text) {
    return text.empty() || (text.find_first_of(" \t") != 0 && text.find_last_of(" \t") != text.size() - 1);
}

// The MQTT section as the bridge reads it, and every topic it builds from the prefix.
void CheckBridgeConfig(tessun::ProfileStore& store, const std::string& addressText) {
    const tessun::BridgeConfig config = tessun::ReadBridgeConfig(store);
    Check(Trimmed(config.host) && Trimmed(config.caFile));
    Check(config.port >= 1);
    Check(config.user.empty() || MqttText(config.user));
    const std::string topics[] = {
        tessun::MeterTopic(config.prefix, addressText, "state"),
        tessun::MeterTopic(config.prefix, addressText, "availability"),
        tessun::MeterTopic(config.prefix, addressText, "hour"),
        tessun::BridgeAvailabilityTopic(config.prefix, tessun::BridgeIdOf("living-room.lan")),
    };
    for (const std::string& topic : topics)
        Check(MqttText(topic) && mosquitto_pub_topic_check2(topic.data(), topic.size()) == MOSQ_ERR_SUCCESS);
}

// The folder the inputs' settings files go in, removed when the program ends.
struct InputFolders {
    fs::path root = fs::temp_directory_path() / ("tessun-settings-fuzz-" + std::to_string(getpid()));
    ~InputFolders() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zoneSet = (setenv("TZ", "JST-9", 1), tzset(), true);
    (void)zoneSet;
    static const InputFolders folders;
    static int inputs = 0;

    // A fresh folder per input, so the settings library never answers from an older file.
    const fs::path home = folders.root / std::to_string(inputs++);
    fs::create_directories(home / "Velmor");
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    {
        std::ofstream file(home / "Velmor" / "Velmor Tessun.conf", std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    tessun::SettingsProfileStore store;
    tessun::test::LinkFixture rig;
    rig.ports.store = &store;
    rig.meter.address = 0x0011223344AAull;
    rig.Connect();
    FillMeter(rig.meter);

    const uint32_t price = store.GetProfileInt(tessun::kSectionSetting, tessun::kKeyPrice, 25);
    const uint32_t co2 = store.GetProfileInt(tessun::kSectionSetting, tessun::kKeyCo2, 550);
    (void)(store.GetProfileInt(tessun::kSectionSetting, tessun::kKeyStartNotice, 0) == 0);
    (void)tessun::PanelTexts(&rig.meter, price, co2);
    tessun::GraphModel model = tessun::NewGraphModel(1'700'000'000);
    for (int32_t kind = 1; kind <= 3; ++kind) {
        for (const tessun::PlotMode mode : {tessun::PlotMode::Charge, tessun::PlotMode::Co2}) {
            tessun::ScaleInput scale{mode, kind == 2, price, co2};
            tessun::RefreshGraph(model, kind, 1, &rig.meter, scale);
        }
    }
    (void)rig.meter.Name();
    CheckBridgeConfig(store, rig.meter.AddressText());
    // The name write: the record sends the stored name on its next request.
    rig.meter.requestFlags = tessun::ReqWriteName;
    rig.clock.Pass(2);
    rig.meter.Poll();

    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
