// CTessunApp: the process's frame. One instance per user; it owns the meter records and the
// platform pieces they reach through, runs the main window until the exit command, and at
// the end closes every connection and gives up the instance lock.
#pragma once

#include <memory>

#include <QString>

#include "discovery.h"
#include "meters.h"
#include "platform_ports.h"
#include "queued_notices.h"
#include "single_instance.h"
#include "timer_host.h"

namespace tessun {

class CTessunApp {
public:
    // commandLine: the arguments after the program's name, joined by blanks.
    explicit CTessunApp(const QString& commandLine);
    ~CTessunApp();
    CTessunApp(const CTessunApp&) = delete;
    CTessunApp& operator=(const CTessunApp&) = delete;

    // Start-up, the window's run and shutdown; returns the process's exit status.
    int Run();
    // False in a second instance (after the hand-over) and when the window has ended.
    bool InitInstance();
    int ExitInstance();

    const QString commandLine;
    int showState;                    // 0: the window stays hidden
    std::unique_ptr<MeterSet> meters;  // null before start-up and in a second instance

private:
    void RunMainWindow();

    QueuedNotices notices_;
    PlatformPorts platform_{&notices_};
    // The pieces of platform_ that the application itself works with.
    EndpointSocketFactory& sockets_ = platform_.sockets;
    SettingsProfileStore& store_ = platform_.store;
    LinkPorts& ports_ = platform_.ports;
    std::unique_ptr<PairedDeviceSource> devices_;
    std::unique_ptr<MeterDiscovery> discovery_;  // asks devices_, so it goes before them
    SingleInstance instance_;
};

// The command line as one text: the arguments after the program's name, joined by blanks.
QString CommandLineOf(int argc, char** argv);
// "-hide" anywhere in the command line, in this case, starts the window hidden.
bool StartsHidden(const QString& commandLine);

}  // namespace tessun
