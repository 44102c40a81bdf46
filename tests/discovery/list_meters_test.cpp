/*
 * Runs the --list-meters mode as a separate process and checks its exit code and both output
 * streams: 0 with the list on standard output, or 1 with a notice on standard error. Run sets the
 * child's meters variable, bus address and settings folders, which keeps the computer's own meters
 * and names out of the results. StoreName has to come before Run, since the child looks names up
 * while it runs. The BlueZ mock is shared by the tests, so those that use it call Reset first.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/discovery/mock_bluez.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

using test::MockBluez;

// An exit code of -1 stands for a run that timed out or crashed, so it matches neither 0 nor 1.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class ListMetersTest : public ::testing::Test {
protected:
    // Runs the --list-meters mode with no display, the given meters variable and the test's homes.
    Outcome Run(const QString& meters, const QString& busAddress) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Dropped from the inherited environment, so the mode has to work without a display and a
        // TESSUN_METERS set by the caller has no effect.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TESSUN_METERS"})
            environment.remove(QString::fromLatin1(name));
        // A null string leaves the variable unset, which is how tests reach BlueZ: they pass
        // QString().
        if (!meters.isNull()) environment.insert(QStringLiteral("TESSUN_METERS"), meters);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LIST_METERS_PROBE), {QStringLiteral("--list-meters")});
        Outcome outcome;
        // After a hang the second wait lets the killed child end before QProcess is destroyed, and
        // the default outcome is returned. The limit must stay above the program's own wait for
        // BlueZ, or the test of a silent service would get -1.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        // exitCode() means nothing after a crash, so the exit status is asked first.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }
    void StoreName(const QString& section, const QString& name) {
        QDir().mkpath(home.filePath(QStringLiteral("config/Velmor")));
        QFile file(home.filePath(QStringLiteral("config/Velmor/Velmor Tessun.conf")));
        // Append lets several calls add one section each. The assertion leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QStringLiteral("[%1]\nDEVICENAME=%2\n").arg(section, name).toUtf8());
    }
    // A socket path in the temporary folder that nothing creates, so connecting to it fails.
    QString NoBus() const { return QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")); }

    QTemporaryDir home;
};

TEST_F(ListMetersTest, ListsTheMetersOfTheVariableInOrderWithTheirNames) {
    StoreName(QStringLiteral("0011223344AA"), QStringLiteral("冷蔵庫"));
    // The bad entry stands between two good ones: it is reported, yet the exit code stays 0.
    // AABBCCDDEEFF comes first in the output, so the order is that of the variable and not sorted
    // by address.
    const Outcome o = Run(QStringLiteral("AABBCCDDEEFF=tcp:127.0.0.1:5000;bad;0011223344AA=unix:/tmp/x.sock"), NoBus());
    EXPECT_EQ(o.exitCode, 0) << qPrintable(o.err);
    EXPECT_EQ(o.out, QStringLiteral("AABBCCDDEEFF\tQUORVINE1(AABBCCDDEEFF)\n0011223344AA\t冷蔵庫\n"));
    EXPECT_TRUE(o.err.contains(QStringLiteral("bad"))) << qPrintable(o.err);
}

TEST_F(ListMetersTest, TabsAndLineBreaksOfAStoredNamePrintAsSpaces) {
    // The doubled backslashes put escape sequences into the settings file, which become real
    // control characters when it is read. Each one turns into its own space, so \r\n leaves two
    // spaces before the last word.
    StoreName(QStringLiteral("0011223344AA"), QStringLiteral("冷蔵庫\\t1階\\n台所\\r\\n奥"));
    const Outcome o = Run(QStringLiteral("0011223344AA=unix:/tmp/x.sock"), NoBus());
    EXPECT_EQ(o.exitCode, 0) << qPrintable(o.err);
    EXPECT_EQ(o.out, QStringLiteral("0011223344AA\t冷蔵庫 1階 台所  奥\n"));
}

TEST_F(ListMetersTest, VariableWithoutAWellFormedEntryFindsNoMeter) {
    const Outcome o = Run(QStringLiteral("nonsense"), NoBus());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, QString());
    // Only the end is compared, because the report on the bad entry may come before the notice.
    EXPECT_TRUE(o.err.endsWith(LoadQString(kStringNoMeterFound) + QLatin1Char('\n'))) << qPrintable(o.err);
}

// BB is added before AA but expected after it, so the output does not follow the order of adding.
// CC is not paired and DD has another name, so both are left out.
TEST_F(ListMetersTest, ListsThePairedTessunMetersBlueZKnows) {
    MockBluez& bluez = MockBluez::Get();
    bluez.Reset();
    bluez.AddAdapter(QStringLiteral("hci0"));
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:BB"), QStringLiteral("TESSUN"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:AA"), QStringLiteral("TESSUN"), true);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:CC"), QStringLiteral("TESSUN"), false);
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:DD"), QStringLiteral("Phone"), true);
    StoreName(QStringLiteral("0011223344BB"), QStringLiteral("洗濯機"));
    const Outcome o = Run(QString(), bluez.BusAddress());
    EXPECT_EQ(o.exitCode, 0) << qPrintable(o.err);
    EXPECT_EQ(o.out, QStringLiteral("0011223344AA\tQUORVINE1(0011223344AA)\n0011223344BB\t洗濯機\n"));
    EXPECT_EQ(o.err, QString());
}

// After Reset the mock still owns org.bluez but has no adapter, so the stack counts as found and
// the notice is about the radio.
TEST_F(ListMetersTest, WithoutARadioPrintsTheNoticeAndFails) {
    MockBluez& bluez = MockBluez::Get();
    bluez.Reset();
    const Outcome o = Run(QString(), bluez.BusAddress());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, QString());
    EXPECT_EQ(o.err, LoadQString(kStringBluetoothOff) + QLatin1Char('\n'));
}

// No system bus, or a bus where nothing owns org.bluez nor can be started for it: no stack.
TEST_F(ListMetersTest, WithoutBlueZOnTheBusTheNoticeNamesBlueZAndItsService) {
    // A plain bus with no BlueZ on it. With --nofork the daemon stays the direct child, so
    // terminate() reaches it, and the first line it prints is its address.
    QProcess bareBus;
    bareBus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bareBus.waitForStarted(5000));
    ASSERT_TRUE(bareBus.waitForReadyRead(5000));
    const QString bareAddress = QString::fromUtf8(bareBus.readLine()).trimmed();
    for (const QString& bus : {NoBus(), bareAddress}) {
        const Outcome o = Run(QString(), bus);
        EXPECT_EQ(o.exitCode, 1) << qPrintable(bus);
        EXPECT_EQ(o.err, LoadQString(kStringNoBluetoothStack) + QLatin1Char('\n')) << qPrintable(bus);
    }
    bareBus.terminate();
    bareBus.waitForFinished();
    EXPECT_TRUE(LoadQString(kStringNoBluetoothStack).contains(QStringLiteral("BlueZ")));
    EXPECT_TRUE(LoadQString(kStringNoBluetoothStack).contains(QStringLiteral("bluetoothサービス")));
}

// With no window to keep alive the answer is awaited, but not past BlueZ's answer time-out.
TEST_F(ListMetersTest, ABluetoothServiceThatNeverAnswersCountsAsNoRadio) {
    MockBluez& bluez = MockBluez::Get();
    bluez.Reset();
    bluez.AddAdapter(QStringLiteral("hci0"));
    // The stopped mock keeps its name on the bus, so calls wait for an answer in place of failing
    // at once. Run returns even on a time-out, so Resume is reached and later tests find the mock
    // working.
    bluez.Pause();
    const Outcome o = Run(QString(), bluez.BusAddress());
    bluez.Resume();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, LoadQString(kStringBluetoothOff) + QLatin1Char('\n'));
}

TEST_F(ListMetersTest, WithARadioButNoMeterPrintsTheNoticeAndFails) {
    MockBluez& bluez = MockBluez::Get();
    bluez.Reset();
    bluez.AddAdapter(QStringLiteral("hci0"));
    // Paired, but in lower case, so the exact name match alone rules it out.
    bluez.AddDevice(QStringLiteral("hci0"), QStringLiteral("00:11:22:33:44:DD"), QStringLiteral("tessun"), true);
    const Outcome o = Run(QString(), bluez.BusAddress());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, QString());
    EXPECT_EQ(o.err, LoadQString(kStringNoMeterFound) + QLatin1Char('\n'));
}

}  // namespace
}  // namespace tessun
