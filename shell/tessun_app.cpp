/*
 * Runs the process from taking the lock to giving it up: Run calls InitInstance, which stays
 * inside RunInstance until the mode ends, and then ExitInstance, even where the lock was refused.
 * A non-zero status from OtherInstanceRuns wins over the one ExitInstance returns. End goes
 * through the bridge when there is one, whose ended signal then quits the event loop.
 */
#include "shell/tessun_app.h"

#include <QCoreApplication>

#include <iostream>

#include "shell/bridge_host.h"
#include "shell/end_signals.h"
#include "platform/env_meters.h"

namespace tessun {

QString CommandLineOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments.join(QLatin1Char(' '));
}

bool StartsHidden(const QString& commandLine) {
    return commandLine.contains(QStringLiteral("-hide"), Qt::CaseSensitive);
}

CTessunApp::CTessunApp(const QString& line) : commandLine(line) {}

CTessunApp::~CTessunApp() = default;

int CTessunApp::Run() {
    InitInstance();
    const int instanceStatus = ExitInstance();
    return exitStatus_ != 0 ? exitStatus_ : instanceStatus;
}

std::unique_ptr<PairedDeviceSource> CTessunApp::CreateDeviceSource() { return CreatePairedDeviceSource(sockets_); }

bool CTessunApp::InitInstance() {
    if (!instance_.Acquire()) {
        exitStatus_ = OtherInstanceRuns();
        return false;
    }
    meters = std::make_unique<MeterSet>(&ports_);
    // Only the slots past the listed meters are reset; those below meterCount stay as the set was
    // built.
    for (int i = meters->meterCount; i < kMeterSlots; ++i) {
        CTessun& record = meters->meters[i];
        record.Close();
        record.TakeMeter(0);
    }
    devices_ = CreateDeviceSource();
    discovery_ = std::make_unique<MeterDiscovery>(*meters, *devices_, &notices_);
    RunInstance();
    return false;
}

void CTessunApp::StartBridge() {
    bridge_ = std::make_unique<BridgeHost>(*meters, store_, std::cerr);
    QObject::connect(bridge_.get(), &BridgeHost::ended, [] { QCoreApplication::exit(0); });
    bridge_->Rebuild();
}

void CTessunApp::EndOnSignals() {
    ends_ = std::make_unique<EndSignals>();
    QObject::connect(ends_.get(), &EndSignals::endRequested, [this] { End(); });
}

void CTessunApp::End() {
    if (bridge_)
        bridge_->End();
    else
        QCoreApplication::exit(0);
}

int CTessunApp::ExitInstance() {
    // The bridge and the discovery were given the records, so they go first. The lock is released
    // last, so that no new instance starts while links are still being closed.
    bridge_.reset();
    discovery_.reset();
    if (meters) {
        for (int i = 0; i < meters->meterCount; ++i) meters->meters[i].Close();
        meters.reset();
    }
    instance_.Release();
    return 0;
}

}  // namespace tessun
