// The bridge as a user meets it, with a Mosquitto broker of the test's own: the bridge settings
// opened from the tray and applied connect the bridge; Exit from the tray menu says offline and
// disconnects cleanly; the meters connected in one run connect again at a hidden start.
#include <QSysInfo>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/bridge_config.h"
#include "tests/bridge/broker.h"
#include "tests/acceptance/program_session.h"
#include "tests/bridge/subscriber.h"
#include "bridge/topics.h"

namespace tessun::acceptance {
namespace {

constexpr const char* kInstallation = "0123456789abcdef";
constexpr int kHost = 1201, kPort = 1202, kState = 1210;
constexpr int kConnect = 1015, kList = 1030;

class BridgeFlow : public ProgramSession {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.Start());
        subscriber = std::make_unique<test::Subscriber>(broker.Port());
        ASSERT_TRUE(subscriber->Ok());
    }
    // Settings that name the test's broker, written before the program starts.
    void WriteBrokerSettings() {
        std::filesystem::create_directories(folder + "/config/Velmor");
        std::ofstream(folder + "/config/Velmor/Velmor Tessun.conf")
            << "[MQTT]\nHOST=127.0.0.1\nPORT=" << broker.Port() << "\nID=" << kInstallation << "\n";
    }
    // Waits until the latest message on the topic, among those from the index on, is this one.
    bool WaitLatest(const std::string& topic, const QByteArray& payload, size_t from = 0) {
        return WaitFor([&] {
            subscriber->Pump(5);
            QByteArray latest;
            for (size_t i = from; i < subscriber->messages.size(); ++i)
                if (subscriber->messages[i].topic == topic) latest = subscriber->messages[i].payload;
            return latest == payload;
        });
    }
    std::string MeterAvailability(int i) {
        char address[16];
        std::snprintf(address, sizeof address, "0254530000%02X", i + 1);
        return MeterTopic(kDefaultTopicPrefix, address, "availability");
    }
    QByteArray BrokerLog() {
        std::ifstream in((broker.Folder() + QStringLiteral("/broker.log")).toStdString());
        std::stringstream text;
        text << in.rdbuf();
        return QByteArray::fromStdString(text.str());
    }
    // Where a control of the bridge settings is on the screen, from the dialog's size.
    QRect DialogControl(const WindowInfo& box, int id) {
        const double ux = box.geometry.width() / static_cast<double>(kTemplate146.width);
        const double uy = box.geometry.height() / static_cast<double>(kTemplate146.height);
        for (const ControlRow& row : kTemplate146.controls)
            if (row.id == id)
                return QRect(static_cast<int>(row.x * ux), static_cast<int>(row.y * uy), static_cast<int>(row.width * ux),
                             static_cast<int>(row.height * uy))
                    .translated(box.geometry.topLeft());
        return {};
    }
    void ExitFromTray() {
        ChooseFromTray(TrayCommand::Exit);
        const auto status = program.WaitExit(kPatienceMs);
        ASSERT_TRUE(status.has_value()) << "the program still runs after Exit";
        EXPECT_EQ(*status, 0);
    }

    test::TestBroker broker;
    std::unique_ptr<test::Subscriber> subscriber;
    const std::string bridgeId = BridgeIdOf(QSysInfo::machineHostName().toStdString() + '-' + kInstallation);
    const std::string bridgeTopic = BridgeAvailabilityTopic(kDefaultTopicPrefix, bridgeId);
};

TEST_F(BridgeFlow, TheSettingsOpenedFromTheTrayAndAppliedConnectTheBridge) {
    StartMeter({});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram({"-hide"});
    ChooseFromTray(TrayCommand::BridgeSettings);
    const WindowInfo box = OpenDialog();
    const QRect state = DialogControl(box, kState);
    const QImage off = Settled([&] { return Shot(state); });
    ASSERT_GT(DarkPixels(off), 0) << "no state shown";
    // Each field is clicked and typed into, and shows its text before the next one is clicked,
    // so that no key goes to another field on a busy machine; Return presses Apply.
    const auto typeInto = [&](int control, const std::string& text) {
        const QRect field = DialogControl(box, control);
        const QImage unfocused = Settled([&] { return Shot(field); });
        const int empty = DarkPixels(unfocused);
        Click(field);
        // The keys wait for the click to have moved the focus (the field's frame is drawn anew).
        if (!WaitFor([&] { return DifferingPixels(Shot(field), unfocused) > 0; })) return false;
        desktop->Type(text);
        return WaitFor([&] { return DarkPixels(Shot(field)) > empty + 20; });
    };
    ASSERT_TRUE(typeInto(kHost, "127.0.0.1")) << "the host field took no keys";
    ASSERT_TRUE(typeInto(kPort, std::to_string(broker.Port()))) << "the port field took no keys";
    desktop->Key("Return");
    // Any installation id: the program made its own.
    ASSERT_TRUE(WaitFor([&] {
        subscriber->Pump(5);
        for (const auto& m : subscriber->messages)
            if (m.topic.rfind("tessun/bridge/", 0) == 0 && m.payload == "online") return true;
        return false;
    })) << "the broker saw no bridge online";
    const QImage connected = Settled([&] { return Shot(state); });
    EXPECT_GT(DifferingPixels(connected, off), 0) << "the dialog still shows the bridge off";
}

TEST_F(BridgeFlow, ExitFromTheTrayMenuSaysOfflineAndDisconnectsCleanly) {
    WriteBrokerSettings();
    StartMeter({});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram({"-hide"});
    ASSERT_TRUE(WaitLatest(bridgeTopic, "online"));
    ExitFromTray();
    EXPECT_TRUE(WaitLatest(bridgeTopic, "offline"));
    const QByteArray clientId = QByteArray("tessun-") + bridgeId.c_str();
    EXPECT_TRUE(WaitFor([&] { return BrokerLog().contains("Received DISCONNECT from " + clientId); }))
        << "the broker had to publish the last will:\n" << BrokerLog().toStdString();
}

TEST_F(BridgeFlow, MetersConnectedInOneRunConnectAgainAtAHiddenStartWithoutInput) {
    WriteBrokerSettings();
    StartMeter({});
    StartMeter({});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    FocusedMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(kConnect));  // the first row is selected
    ASSERT_TRUE(WaitLatest(MeterAvailability(0), "online"));
    // The second row, below the first one's 64-pixel picture; the Connect button's caption
    // changes once it is selected (the first meter's says Disconnect).
    const QRect connect = MainControl(kConnect);
    const QImage disconnectCaption = Settled([&] { return Shot(connect); });
    const QRect list = MainControl(kList);
    Click(QRect(list.left() + 10, list.top() + 114, 20, 20));
    ASSERT_TRUE(WaitFor([&] { return DifferingPixels(Shot(connect), disconnectCaption) > 0; })) << "the second row is not selected";
    Click(connect);
    ASSERT_TRUE(WaitLatest(MeterAvailability(1), "online")) << "the second meter did not connect";
    ExitFromTray();
    ASSERT_TRUE(WaitLatest(MeterAvailability(1), "offline"));

    const size_t restart = subscriber->messages.size();
    StartProgram({"-hide"});
    EXPECT_TRUE(WaitLatest(MeterAvailability(0), "online", restart));
    EXPECT_TRUE(WaitLatest(MeterAvailability(1), "online", restart));
    EXPECT_TRUE(WindowHidden());
}

}  // namespace
}  // namespace tessun::acceptance
