// A private D-Bus bus standing in for the system bus, with python3-dbusmock's BlueZ template on it.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tessun::test {

class MockBluez {
public:
    // Starts the bus and the mock once per test process and points DBUS_SYSTEM_BUS_ADDRESS at it.
    static MockBluez& Get();
    // Stops them again if they were started.
    static void StopIfStarted();
    ~MockBluez();

    QString BusAddress() const { return address_; }
    // Back to the template's start: no radio, no device.
    void Reset();
    void AddAdapter(const QString& adapter);
    // Switches the adapter's radio on or off (rfkill blocking shows the same way).
    void SetPowered(const QString& adapter, bool powered);
    // A device known to the adapter, named as given, paired or not.
    void AddDevice(const QString& adapter, const QString& address, const QString& name, bool paired);
    void RemoveDevice(const QString& adapter, const QString& address);
    void SetConnected(const QString& adapter, const QString& address, bool connected);
    // Stops the mock's process, so calls reach it but go unanswered, as with a hung daemon;
    // Resume lets it answer them. No other call of this class may come in between.
    void Pause();
    void Resume();
    // GetManagedObjects calls that the mock has answered since the last ClearCalls.
    int ManagedObjectCalls();
    void ClearCalls();

private:
    MockBluez();
    void Stop();

    QTemporaryDir folder_;
    QProcess bus_;
    QProcess mock_;
    QString address_;
};

}  // namespace tessun::test
