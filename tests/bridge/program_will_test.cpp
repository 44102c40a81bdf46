// The program itself with the bridge on: its availability goes online; when the process is
// killed the broker publishes its last will, and when it is asked to end (SIGTERM) it says
// offline itself and disconnects cleanly.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "tests/bridge/bridge_rig.h"
#include "bridge/topics.h"

namespace tessun::test {
namespace {

// Written to the settings file as ID and used again in bridgeId, so the test knows the program's
// topics in advance.
constexpr const char* kInstallation = "0123456789abcdef";

// Starts the real program against the rig's broker, with its settings, data and runtime folders
// redirected to a temporary home. A test body begins once the program has announced itself online.
class ProgramBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The broker comes first because its port goes into the settings file, and the subscriber
        // subscribes before the program starts so that it can follow the messages from the
        // beginning.
        ASSERT_TRUE(rig.broker.Start());
        rig.subscriber = std::make_unique<Subscriber>(rig.broker.Port());
        ASSERT_TRUE(rig.subscriber->Ok());
        for (const char* name : {"config/Velmor", "data", "runtime"})
            QDir().mkpath(home.filePath(QString::fromLatin1(name)));
        // The XDG runtime folder must be accessible to its owner alone; Qt complains about other
        // permissions.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(home.filePath(QStringLiteral("config/Velmor/Velmor Tessun.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[MQTT]\nHOST=127.0.0.1\nPORT=%1\nPREFIX=willtest\nID=%2\n")
                           .arg(rig.broker.Port())
                           .arg(QString::fromLatin1(kInstallation))
                           .toUtf8());
        settings.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // One listed meter that nobody serves: the program needs no radio and connects nothing.
        environment.insert(QStringLiteral("TESSUN_METERS"), QStringLiteral("025453000001=tcp:127.0.0.1:9"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(TESSUN_PROGRAM), {QStringLiteral("-hide")});
        ASSERT_TRUE(program.waitForStarted(5000));
        ASSERT_TRUE(rig.WaitUntil([&] { return Latest(topic) == "online" && Latest(meterTopic) == "offline"; }, 15000));
    }
    // Also reached when SetUp or a test stops at a failed assertion, so a program still running is
    // killed here.
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    // Empty if nothing has arrived, which equals neither "online" nor "offline", so a wait for
    // either goes on.
    QByteArray Latest(const std::string& t) const {
        const auto found = rig.subscriber->On(t);
        return found.empty() ? QByteArray() : found.back().payload;
    }
    QByteArray BrokerLog() const {
        QFile log(rig.broker.Folder() + QStringLiteral("/broker.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Members are initialized in this order: the topics need bridgeId, and program, declared last,
    // is destroyed before the folder and the broker it uses.
    const std::string bridgeId = BridgeIdOf(QSysInfo::machineHostName().toStdString() + '-' + kInstallation);
    const std::string topic = BridgeAvailabilityTopic("willtest", bridgeId);
    const std::string meterTopic = MeterTopic("willtest", "025453000001", "availability");
    BridgeRig rig;
    QTemporaryDir home;
    QProcess program;
};

TEST_F(ProgramBridgeTest, KilledProgramIsMarkedOfflineByItsLastWill) {
    // SIGKILL leaves the program no chance to publish, so the offline message has to come from the
    // broker.
    program.kill();
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_TRUE(rig.WaitUntil([&] { return Latest(topic) == "offline"; }, 10000));
}

TEST_F(ProgramBridgeTest, EndSignalSaysOfflineAndDisconnectsCleanly) {
    QElapsedTimer since;
    since.start();
    program.terminate();  // SIGTERM
    ASSERT_TRUE(rig.WaitUntil([&] { return Latest(topic) == "offline"; }, 5000));
    EXPECT_LT(since.elapsed(), 1000);
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(Latest(meterTopic), "offline");
    // The program's own DISCONNECT, so the broker had no last will to publish.
    const QByteArray clientId = QByteArray("tessun-") + bridgeId.c_str();
    // The log is written by another process, so its line about the client is awaited before the
    // DISCONNECT entry is looked for.
    ASSERT_TRUE(rig.WaitUntil([&] { return BrokerLog().contains("Client " + clientId); }, 5000));
    EXPECT_TRUE(BrokerLog().contains("Received DISCONNECT from " + clientId)) << BrokerLog().toStdString();
}

}  // namespace
}  // namespace tessun::test
