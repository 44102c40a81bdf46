// The bridge as the program runs it, without the window, for the README's transcript: the
// meters that TESSUN_METERS names are connected (as the Connect button would), polled every
// 100 ms with the 1 s, 30 s and 5 s requests, and published to the broker that the settings
// file's MQTT section names, on the bridge's own one-second timer.
//   bridge_transcript SECONDS
#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>

#include "meterlink/discovery.h"
#include "platform/env_meters.h"
#include "bridge/meter_bridge.h"
#include "tests/support/owner_tick.h"
#include "platform/profile_store.h"
#include "platform/system_clock.h"

int main(int argc, char** argv) {
    using namespace tessun;
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;

    SystemClock clock;
    SystemMonotonicClock monotonic;
    EndpointSocketFactory sockets;
    SettingsProfileStore store;
    LinkPorts ports{&clock, &sockets, &store, nullptr, nullptr, nullptr, &monotonic};
    MeterSet meters(&ports);
    const auto devices = CreatePairedDeviceSource(sockets);
    DiscoverMeters(meters, *devices, nullptr);
    for (int i = 0; i < meters.meterCount; ++i) meters.meters[i].reconnect = 1;

    int64_t ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        for (int i = 0; i < meters.meterCount; ++i) test::DriveRecord(meters.meters[i], ticks);
    });
    poll.start(test::kTickMs);

    const BridgeConfig config = ReadBridgeConfig(store);
    if (!config.Enabled()) {
        std::cerr << "bridge_transcript: no HOST in the settings file's MQTT section\n";
        return 1;
    }
    {
        MeterBridge bridge(config, meters, store, std::cerr);
        bridge.Start();
        // Ends as the program does on SIGTERM: offline, a clean disconnect, then the end.
        QObject::connect(&bridge, &MeterBridge::ended, &application, &QCoreApplication::quit);
        QTimer::singleShot(seconds * 1000, &bridge, &MeterBridge::End);
        application.exec();
    }
    for (auto& meter : meters.meters) meter.Close();
    return 0;
}
