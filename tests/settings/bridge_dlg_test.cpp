// The bridge settings dialog's reading and writing of the settings, and a password that finds
// no secret store.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <map>

#include "settings/bridge_dlg.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

// Both sides of these tests work on this one map. A test seeds it before it builds the dialog, and
// after Apply() it reads back what the dialog wrote under "SECTION/NAME" keys.
class MapStore : public ProfileStore {
public:
    uint32_t GetProfileInt(const std::string& s, const std::string& n, uint32_t fallback) override {
        const auto it = values.find(s + "/" + n);
        // Only a missing key gives the fallback. A seeded number has to be text that std::stoul
        // can read, such as "8883".
        return it == values.end() ? fallback : static_cast<uint32_t>(std::stoul(it->second));
    }
    void WriteProfileInt(const std::string& s, const std::string& n, uint32_t value) override {
        // Numbers are kept as decimal text, so a cleared check box is compared with "0" like any
        // other string.
        values[s + "/" + n] = std::to_string(value);
    }
    std::string GetProfileString(const std::string& s, const std::string& n, const std::string& fallback) override {
        const auto it = values.find(s + "/" + n);
        return it == values.end() ? fallback : it->second;
    }
    void WriteProfileString(const std::string& s, const std::string& n, const std::string& value) override {
        values[s + "/" + n] = value;
    }
    std::map<std::string, std::string> values;
};

TEST(BridgeDialog, ShowsTheSettingsWithTheirDefaultsAndWritesWhatIsTyped) {
    MapStore store;
    // PREFIX and RECONNECT are left out, so the checks below see the dialog's defaults for them:
    // "tessun" and a ticked box. The other keys carry values of their own.
    store.values = {{"MQTT/HOST", "broker.lan"}, {"MQTT/PORT", "8883"}, {"MQTT/TLS", "1"}, {"MQTT/DISCOVERY", "0"}};
    CBridgeDlg dlg(&store);
    EXPECT_EQ(dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditHost)->text(), QStringLiteral("broker.lan"));
    EXPECT_EQ(dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditPort)->text(), QStringLiteral("8883"));
    EXPECT_EQ(dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditPrefix)->text(), QStringLiteral("tessun"));
    EXPECT_TRUE(dlg.ControlAs<QCheckBox>(CBridgeDlg::kCheckTls)->isChecked());
    EXPECT_FALSE(dlg.ControlAs<QCheckBox>(CBridgeDlg::kCheckDiscovery)->isChecked());
    EXPECT_TRUE(dlg.ControlAs<QCheckBox>(CBridgeDlg::kCheckReconnect)->isChecked()) << "on by default";
    EXPECT_EQ(dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditPassword)->echoMode(), QLineEdit::Password);

    dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditHost)->setText(QStringLiteral(" 10.0.0.2 "));
    dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditUser)->setText(QStringLiteral("tessun"));
    dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditPrefix)->setText(QStringLiteral("home/power"));
    dlg.ControlAs<QCheckBox>(CBridgeDlg::kCheckTls)->setChecked(false);
    dlg.ControlAs<QCheckBox>(CBridgeDlg::kCheckReconnect)->setChecked(false);
    // The spy has to be attached before Apply(), because without a password the signal is emitted
    // during that call and the count is checked with no event loop in between.
    QSignalSpy applied(&dlg, &CBridgeDlg::applied);
    dlg.Apply();
    EXPECT_EQ(applied.count(), 1) << "without a password the bridge is rebuilt at once";
    EXPECT_EQ(store.values["MQTT/HOST"], "10.0.0.2");
    EXPECT_EQ(store.values["MQTT/USER"], "tessun");
    EXPECT_EQ(store.values["MQTT/PREFIX"], "home/power");
    EXPECT_EQ(store.values["MQTT/TLS"], "0");
    // This box was not touched, so saving must carry the seeded "0" through unchanged.
    EXPECT_EQ(store.values["MQTT/DISCOVERY"], "0");
    EXPECT_EQ(store.values["SETTING/RECONNECT"], "0");
}

TEST(BridgeDialog, APasswordWithoutASecretStoreIsSaidNotStoredAndNeverWritten) {
    // No bus listens at this path, so the secret store cannot be reached. It is set before the
    // dialog exists, ahead of anything that might connect.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    MapStore store;
    CBridgeDlg dlg(&store);
    dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditHost)->setText(QStringLiteral("broker.lan"));
    dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditPassword)->setText(QStringLiteral("s3cret"));
    QSignalSpy applied(&dlg, &CBridgeDlg::applied);
    dlg.Apply();
    // The field must be empty as soon as Apply() returns, which is why this is checked before the
    // wait for the store's answer.
    EXPECT_TRUE(dlg.ControlAs<QLineEdit>(CBridgeDlg::kEditPassword)->text().isEmpty());
    // With a password the signal comes later, from the event loop. wait() counts only signals that
    // arrive while it runs, so one emitted inside Apply() would fail here; 30 seconds is just the
    // upper limit.
    ASSERT_TRUE(applied.wait(30000)) << "the secret store's answer never came";
    EXPECT_EQ(dlg.ControlAs<QLabel>(CBridgeDlg::kPasswordText)->text(), LoadQString(kStringPasswordNotStored));
    EXPECT_EQ(store.values["MQTT/HOST"], "broker.lan") << "the rest is kept";
    // Every stored value is searched, whatever its key, and a match inside a longer text counts
    // too.
    for (const auto& [key, value] : store.values) EXPECT_EQ(value.find("s3cret"), std::string::npos) << key;
}

}  // namespace
}  // namespace tessun
