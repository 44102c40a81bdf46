// CTessunApp: the process's frame. One instance per user, the window's or the headless
// service's; it owns the meter records and the platform pieces they reach through, runs its
// mode until the end, and at the end closes every connection and gives up the instance lock.
#pragma once

#include <memory>

#include <QString>

#include "meterlink/discovery.h"
#include "meterlink/meters.h"
#include "platform/platform_ports.h"
#include "shell/queued_notices.h"
#include "platform/single_instance.h"

namespace tessun {

class BridgeHost;
class EndSignals;

class CTessunApp {
public:
    // commandLine: the arguments after the program's name, joined by blanks.
    explicit CTessunApp(const QString& commandLine);
    virtual ~CTessunApp();
    CTessunApp(const CTessunApp&) = delete;
    CTessunApp& operator=(const CTessunApp&) = delete;

    // Start-up, the mode's run and shutdown; returns the process's exit status.
    int Run();
    // False in a second instance and when the mode's run has ended.
    bool InitInstance();
    int ExitInstance();

    const QString commandLine;
    std::unique_ptr<MeterSet> meters;  // null before start-up and in a second instance

protected:
    // Runs the mode once this instance holds the lock and the records are set up.
    virtual void RunInstance() = 0;
    // Another instance holds the lock; the process ends with the status returned.
    virtual int OtherInstanceRuns() = 0;
    // The discovery to ask for the meters; made by InitInstance.
    virtual std::unique_ptr<PairedDeviceSource> CreateDeviceSource();

    // Starts the bridge, which publishes the meters when the settings name a broker.
    void StartBridge();
    // The end signals end the program through End from now on.
    void EndOnSignals();
    // Ends the program as the exit command does, without its question (nothing is stopped),
    // once the bridge has said offline and disconnected.
    void End();

    QueuedNotices notices_;
    PlatformPorts platform_{&notices_};
    // The pieces of platform_ that the application itself works with.
    EndpointSocketFactory& sockets_ = platform_.sockets;
    SettingsProfileStore& store_ = platform_.store;
    LinkPorts& ports_ = platform_.ports;
    std::unique_ptr<PairedDeviceSource> devices_;
    std::unique_ptr<MeterDiscovery> discovery_;  // asks devices_, so it goes before them
    SingleInstance instance_;
    std::unique_ptr<BridgeHost> bridge_;  // reads the records, so it goes before them
    std::unique_ptr<EndSignals> ends_;

private:
    int exitStatus_ = 0;
};

// The command line as one text: the arguments after the program's name, joined by blanks.
QString CommandLineOf(int argc, char** argv);
// "-hide" anywhere in the command line, in this case, starts the window hidden.
bool StartsHidden(const QString& commandLine);

}  // namespace tessun
