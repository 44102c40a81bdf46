// Suspend and resume as logind announces them, from python3-dbusmock's logind on a private bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include "platform/power_events.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"

namespace tessun::test {
namespace {

// A private bus with the logind mock on it; both end with the object.
class MockLogind {
public:
    // Returns early when the bus or the mock does not start. connection_ then stays null, so
    // Ready() is false and the test can report it instead of crashing.
    MockLogind() {
        // --nofork keeps the daemon as the direct child, so terminate() in the destructor reaches
        // it. --print-address=1 writes the bus address to standard output, where readLine() picks
        // it up.
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables name the private bus, so the mock, started with --system, registers there
        // and not on the machine's own system bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(environment);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), QStringLiteral("logind")});
        if (!mock_.waitForStarted(5000)) return;
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("logind-test")));
        // waitForFinished(20) serves as the pause between two looks at the bus. It returns early
        // if the mock exits, and the state check then ends the loop before the ten seconds are
        // over.
        QElapsedTimer waited;
        waited.start();
        while (!Ready() && waited.elapsed() < 10000 && mock_.state() == QProcess::Running) mock_.waitForFinished(20);
    }
    ~MockLogind() {
        QDBusConnection::disconnectFromBus(QStringLiteral("logind-test"));
        // The mock goes before the bus it is connected to. A process that ignores terminate() for
        // three seconds is killed, and the last wait collects it before the QProcess is destroyed.
        for (QProcess* process : {&mock_, &bus_}) {
            process->terminate();
            if (!process->waitForFinished(3000)) process->kill();
            process->waitForFinished(3000);
        }
    }
    bool Ready() const {
        return connection_ && connection_->isConnected() &&
               connection_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
    }
    // Dereferences connection_, so call it once Ready() has returned true.
    const QDBusConnection& Bus() const { return *connection_; }
    // Has the mock emit the signal through its EmitSignal method: interface, signal name,
    // signature "b" and the argument list. True announces the sleep, false the wake-up. The call
    // blocks until the mock replies.
    void PrepareForSleep(bool start) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
             << QStringLiteral("b") << QVariantList{QVariant(start)};
        const QDBusMessage reply = connection_->call(call);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

private:
    QProcess bus_;
    QProcess mock_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
};

class PowerFromLogind : public ShellTest {};

TEST_F(PowerFromLogind, ResumeReconnectsEveryConnectedMeterWithoutTheUser) {
    MockLogind logind;
    ASSERT_TRUE(logind.Ready()) << "the logind mock did not start";
    PowerEvents power(logind.Bus());
    // Without the subscription the waits below would just run into their timeouts.
    ASSERT_TRUE(power.Subscribed());
    Open(2);
    QObject::connect(&power, &PowerEvents::powerEvent, dlg.get(), &CTessunDlg::OnPowerBroadcast);
    QSignalSpy events(&power, &PowerEvents::powerEvent);
    Simulate(0, {});
    Simulate(1, {});
    // The connect command acts on the selected meter, so each one is selected first.
    for (int i : {0, 1}) {
        Select(i);
        dlg->OnCommand(kCmdConnect);
    }
    ASSERT_TRUE(TickUntil([&] { return Meter(0).IsConnected() && Meter(1).IsConnected(); }));

    logind.PrepareForSleep(true);
    ASSERT_TRUE(events.wait(5000));
    // takeFirst() also empties the spy, so the check after the resume reads the second event and
    // not this one.
    EXPECT_EQ(events.takeFirst().at(0).toInt(), kPowerSuspend);
    // The suspend leaves the link up and just marks the meters for reconnecting.
    EXPECT_TRUE(Meter(0).IsConnected() && Meter(0).reconnect && Meter(1).reconnect);

    logind.PrepareForSleep(false);
    ASSERT_TRUE(events.wait(5000));
    EXPECT_EQ(events.takeFirst().at(0).toInt(), kPowerResume);
    // No tick has run since the resume, so the event's handler itself must have dropped the links
    // and updated the rows.
    for (int i : {0, 1}) {
        EXPECT_FALSE(Meter(i).IsConnected()) << i;
        EXPECT_EQ(Cell(i, 1), LoadString(kStringDisconnect)) << i;
    }
    // Connected again: the meters' servers took the new links.
    EXPECT_TRUE(TickUntil([&] { return sims[0]->server.Connections() == 2 && sims[1]->server.Connections() == 2; }));
    EXPECT_TRUE(Meter(0).IsConnected() && Meter(1).IsConnected());
}

}  // namespace
}  // namespace tessun::test
