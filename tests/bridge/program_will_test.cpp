// The program itself with the bridge on: its availability goes online, and when the process
// is killed the broker publishes its last will.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "bridge_rig.h"
#include "topics.h"

namespace tessun::test {
namespace {

TEST(ProgramWill, KilledProgramIsMarkedOfflineByItsLastWill) {
    BridgeRig rig;
    ASSERT_TRUE(rig.broker.Start());
    rig.subscriber = std::make_unique<Subscriber>(rig.broker.Port());
    ASSERT_TRUE(rig.subscriber->Ok());

    QTemporaryDir home;
    for (const char* name : {"config/Velmor", "data", "runtime"})
        QDir().mkpath(home.filePath(QString::fromLatin1(name)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(home.filePath(QStringLiteral("config/Velmor/Velmor Tessun.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        QStringLiteral("[MQTT]\nHOST=127.0.0.1\nPORT=%1\nPREFIX=willtest\n").arg(rig.broker.Port()).toUtf8());
    settings.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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

    const std::string topic =
        BridgeAvailabilityTopic("willtest", BridgeIdOf(QSysInfo::machineHostName().toStdString()));
    const std::string meterTopic = MeterTopic("willtest", "025453000001", "availability");
    const auto latest = [&](const std::string& t) {
        const auto found = rig.subscriber->On(t);
        return found.empty() ? QByteArray() : found.back().payload;
    };
    EXPECT_TRUE(rig.WaitUntil([&] { return latest(topic) == "online" && latest(meterTopic) == "offline"; }, 15000));

    program.kill();
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_TRUE(rig.WaitUntil([&] { return latest(topic) == "offline"; }, 10000));
}

}  // namespace
}  // namespace tessun::test
