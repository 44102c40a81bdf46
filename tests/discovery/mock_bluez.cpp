/*
 * Starts a private dbus-daemon with python-dbusmock's bluez5 template on it, and steers that mock
 * through D-Bus calls so tests decide which adapters and devices exist. The first Get() starts
 * both processes and points DBUS_SYSTEM_BUS_ADDRESS at the private bus. That has to happen before
 * this process first uses QDBusConnection::systemBus(), since Qt keeps that connection once it is
 * made. Later calls share the one instance until StopIfStarted ends it. A control call blocks for
 * its reply and records a test failure if it gets none.
 */
#include "tests/discovery/mock_bluez.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace tessun::test {
namespace {

// %1 becomes the temporary folder. With unix:dir the daemon picks the socket name itself, so the
// address is known only from what it prints. The policy lets the mock own org.bluez and lets
// clients call it.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Holds the instance so that it can be ended on request: the test environment resets it while the
// QCoreApplication still exists, whereas a plain static would be destroyed after main returns.
std::unique_ptr<MockBluez>& Instance() {
    static std::unique_ptr<MockBluez> instance;
    return instance;
}

QString DevicePath(const QString& adapter, const QString& address) {
    // replace() changes the string in place, hence the copy. For hci0 and 00:11:22:33:44:AA the
    // path is /org/bluez/hci0/dev_00_11_22_33_44_AA.
    return QStringLiteral("/org/bluez/%1/dev_%2").arg(adapter, QString(address).replace(QLatin1Char(':'), QLatin1Char('_')));
}

QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
    call.setArguments(args);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    // An expectation and not an assertion, because a fatal assertion cannot be used in a function
    // that returns a value. The caller gets the error reply and goes on.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(method) << ": " << qPrintable(reply.errorMessage());
    return reply;
}

QDBusMessage CallMock(const QString& method, const QVariantList& args) {
    return Call(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), method, args);
}

}  // namespace

MockBluez& MockBluez::Get() {
    if (!Instance()) Instance().reset(new MockBluez());
    return *Instance();
}

void MockBluez::StopIfStarted() { Instance().reset(); }

MockBluez::MockBluez() {
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write the bus configuration";
    file.write(QString::fromUtf8(kBusConfig).arg(folder_.path()).toUtf8());
    // Closing writes out the buffered text, which has to be on disk before the daemon reads its
    // configuration.
    file.close();

    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(5000)) ADD_FAILURE() << "dbus-daemon did not start";
    // A read may bring only part of the line, so the loop waits for a whole one, in steps of 100
    // ms and for 5 seconds at most.
    QDeadlineTimer deadline(5000);
    while (!bus_.canReadLine() && !deadline.hasExpired()) bus_.waitForReadyRead(100);
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    if (address_.isEmpty()) ADD_FAILURE() << "dbus-daemon printed no address";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", qPrintable(address_), 1);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    mock_.setProcessEnvironment(environment);
    // Passes the mock's error output through to the test's own, so a Python failure can be read
    // there.
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                     QStringLiteral("--system"), QStringLiteral("--template"),
                                                     QStringLiteral("bluez5")});
    if (!mock_.waitForStarted(5000)) ADD_FAILURE() << "python3-dbusmock did not start";
    // A started process is not yet on the bus, so its name is polled every 20 ms for up to 10
    // seconds. The variable is already set at this point, so systemBus() connects to the private
    // bus.
    QDBusConnectionInterface* names = QDBusConnection::systemBus().interface();
    deadline = QDeadlineTimer(10000);
    while (!(names && names->isServiceRegistered(QStringLiteral("org.bluez"))) && !deadline.hasExpired())
        QThread::msleep(20);
    if (deadline.hasExpired()) ADD_FAILURE() << "the BlueZ mock did not appear on the bus";
}

MockBluez::~MockBluez() { Stop(); }

void MockBluez::Stop() {
    // The mock goes first, while its bus is still there.
    for (QProcess* process : {&mock_, &bus_}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        // A mock left paused does not act on the terminate signal until it is resumed, so after 3
        // seconds kill ends it. The last wait collects the ended process.
        if (!process->waitForFinished(3000)) process->kill();
        process->waitForFinished(1000);
    }
}

void MockBluez::Reset() {
    Call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("Reset"), {});
}

void MockBluez::AddAdapter(const QString& adapter) {
    CallMock(QStringLiteral("AddAdapter"), {adapter, QStringLiteral("test-computer")});
}

void MockBluez::SetPowered(const QString& adapter, bool powered) {
    // Set expects a variant as its third argument, so the bool is wrapped in QDBusVariant. A bare
    // bool would go out with another signature.
    Call(QStringLiteral("/org/bluez/") + adapter, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
         {QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"), QVariant::fromValue(QDBusVariant(powered))});
}

void MockBluez::AddDevice(const QString& adapter, const QString& address, const QString& name, bool paired) {
    CallMock(QStringLiteral("AddDevice"), {adapter, address, name});
    // Adding alone leaves the device unpaired; pairing is a second call on the mock.
    if (paired) CallMock(QStringLiteral("PairDevice"), {adapter, address, 5898764});
}

void MockBluez::RemoveDevice(const QString& adapter, const QString& address) {
    // RemoveDevice takes an object path, which D-Bus treats as a type of its own, so a plain
    // string would not match.
    Call(QStringLiteral("/org/bluez/") + adapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("RemoveDevice"),
         {QVariant::fromValue(QDBusObjectPath(DevicePath(adapter, address)))});
}

void MockBluez::SetConnected(const QString& adapter, const QString& address, bool connected) {
    Call(DevicePath(adapter, address), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
         {QStringLiteral("org.bluez.Device1"), QStringLiteral("Connected"),
          QVariant::fromValue(QDBusVariant(connected))});
}

// SIGSTOP freezes the process but leaves its connection and bus name, so callers wait without an
// answer. That includes the control calls here, so Resume has to come before the next one.
void MockBluez::Pause() { ::kill(static_cast<pid_t>(mock_.processId()), SIGSTOP); }

void MockBluez::Resume() { ::kill(static_cast<pid_t>(mock_.processId()), SIGCONT); }

// Counts the GetManagedObjects calls in the mock's log, which ClearCalls empties, so clear first
// to count from a known point. A reply without arguments gives -1, which sets it apart from zero
// calls.
int MockBluez::ManagedObjectCalls() {
    const QDBusMessage reply = Call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Mock"),
                                    QStringLiteral("GetMethodCalls"), {QStringLiteral("GetManagedObjects")});
    if (reply.arguments().isEmpty()) return -1;
    const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
    int count = 0;
    calls.beginArray();
    // Each entry is read in full although only the number matters, because reading is what moves
    // the cursor on to the next one.
    while (!calls.atEnd()) {  // each call is (time stamp, arguments)
        quint64 time = 0;
        QVariantList arguments;
        calls.beginStructure();
        calls >> time >> arguments;
        calls.endStructure();
        ++count;
    }
    calls.endArray();
    return count;
}

void MockBluez::ClearCalls() {
    Call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("ClearCalls"), {});
}

}  // namespace tessun::test
