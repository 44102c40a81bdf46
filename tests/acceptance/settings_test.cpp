// The settings page with real clicks and keys: a name typed while the meter measures survives the
// page's refreshes and reaches the meter; after a search that hands the selection to another meter,
// Apply stores nothing of the meter that went.
#include <QImage>

#include <filesystem>

#include "tests/discovery/mock_bluez.h"
#include "tests/acceptance/program_session.h"

namespace tessun::acceptance {
namespace {

constexpr int kSearch = 1012, kStart = 1014, kConnect = 1015, kList = 1030;
constexpr int kEditName = 1005, kPictureFrame = 1025, kApply = 1;
constexpr int kSelectionPixels = 200;  // far more than a blinking text cursor
constexpr QRgb kPictureColour = 0xFFC800C8;  // RGB(200, 0, 200), in no control of the window

class SettingsFlow : public ProgramSession {
protected:
    std::string ConfigPath() { return folder + "/config/Velmor/Velmor Tessun.conf"; }
    std::string Config() { return ReadText(ConfigPath()); }
    bool Stored(const std::string& line) { return Config().find(line) != std::string::npos; }
    std::string PicturePath(const std::string& addressText) { return folder + "/data/QUORVINE/" + addressText + ".bmp"; }
};

TEST_F(SettingsFlow, ANameTypedWhileTheMeterMeasuresSurvivesTheRefreshesAndReachesTheMeter) {
    StartMeter({"--measuring"});
    ASSERT_TRUE(desktop->StartTray());
    programEnvironment["QT_LOGGING_RULES"] = "tessun.link.debug=true";
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(kConnect));
    ChooseFromTray(TrayCommand::Settings);
    const QRect name = PageControl(kTemplate130, kEditName);
    // The field is enabled once the meter's state is read: its text is drawn in black then.
    ASSERT_TRUE(WaitFor([&] { return DarkPixels(Shot(name)) > 20; })) << "the meter's state is not read";
    // Keys reach the field once the click has put the focus there: Ctrl+A then shows the whole
    // text selected.
    const QImage unselected = Shot(name);
    Click(name);
    ASSERT_TRUE(WaitFor([&] {
        desktop->Key("a", {"Control_L"});
        return DifferingPixels(Shot(name), unselected) > kSelectionPixels;
    })) << "the name field took no focus";
    desktop->Type("kitchen");
    // The measuring meter sends a reading a second, and each one refreshes the page.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Click(PageControl(kTemplate130, kApply));
    ASSERT_TRUE(WaitFor([&] { return Stored("DEVICENAME=kitchen"); })) << Config();
    // The link trace shows the meter acknowledging the name and then answering the read of it
    // (served between ticks, the meter's state is open too briefly to be seen); Start is on
    // again once the meter has answered both.
    const auto readBack = [&] {
        const std::string log = ReadText(folder + "/tessun.log");
        const size_t acknowledged = log.find("received AA 02 00 0C 00 ");
        return acknowledged != std::string::npos &&
               log.find("received AA 86 00 07 00 00 7F 80 00 ", acknowledged) != std::string::npos;
    };
    ASSERT_TRUE(WaitFor(readBack)) << "the name is not written and read back";
    EXPECT_TRUE(WaitFor([&] { return Usable(MainControl(kStart)); }));
    program.Stop();

    // Started again without the settings, the program takes the name from the meter.
    std::filesystem::remove(ConfigPath());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(kConnect));
    EXPECT_TRUE(WaitFor([&] { return Stored("DEVICENAME=kitchen"); })) << "the meter holds another name";
}

TEST_F(SettingsFlow, ApplyAfterASearchMovedTheSelectionLeavesTheOtherMetersPictureAlone) {
    test::MockBluez& bluez = test::MockBluez::Get();
    bluez.Reset();
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("02:54:53:00:00:01"), QStringLiteral("TESSUN"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("02:54:53:00:00:02"), QStringLiteral("TESSUN"), true);
    programEnvironment["DBUS_SYSTEM_BUS_ADDRESS"] = bluez.BusAddress().toStdString();
    std::filesystem::create_directories(folder + "/data/QUORVINE");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(kPictureColour);
    ASSERT_TRUE(picture.save(QString::fromStdString(PicturePath("025453000001")), "BMP"));

    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ChooseFromTray(TrayCommand::Settings);
    const QRect frame = PageControl(kTemplate130, kPictureFrame);
    ASSERT_TRUE(WaitFor([&] { return PixelsOf(Shot(frame), kPictureColour) > frame.width() * frame.height() / 2; }))
        << "the first meter's picture is not shown";

    // The first meter is no longer paired: the search lists the second alone, and selects it.
    const QRect list = MainControl(kList);
    const QImage twoRows = Settled([&] { return Shot(list); });
    bluez.RemoveDevice(QStringLiteral("hci0"), QStringLiteral("02:54:53:00:00:01"));
    Click(MainControl(kSearch));
    ASSERT_TRUE(WaitFor([&] { return DifferingPixels(Shot(list), twoRows) > 0; })) << "the list did not change";
    Settled([&] { return Shot(list); });

    Click(PageControl(kTemplate130, kApply));
    ASSERT_TRUE(WaitFor([&] { return Stored("PRICE="); })) << "Apply did not run";
    EXPECT_FALSE(WaitFor([&] { return std::filesystem::exists(PicturePath("025453000002")); }, 2000))
        << "the first meter's picture was stored for the second";
    EXPECT_EQ(QImage(QString::fromStdString(PicturePath("025453000001"))).pixel(0, 0), kPictureColour);
}

}  // namespace
}  // namespace tessun::acceptance
