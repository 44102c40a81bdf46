// The --list-meters mode: discovery with the real sources, printed instead of shown.
#include "platform/list_meters.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <iostream>
#include <memory>
#include <string>

#include "meterlink/discovery.h"
#include "platform/env_meters.h"
#include "platform/platform_ports.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

// Keeps the first notice that carries a text; the closing list refresh (0) carries none.
class FirstNotice : public NoticeSink {
public:
    void PostNotice(int stringId, unsigned) override {
        if (stringId != 0 && text == 0) text = stringId;
    }
    int text = 0;
};

// The name on one output line: tabs and line breaks would split the line or its fields.
std::string OnOneLine(std::string name) {
    for (char& c : name)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return name;
}

}  // namespace

int RunListMeters(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

    FirstNotice notices;
    PlatformPorts platform(&notices);

    auto meters = std::make_unique<MeterSet>(&platform.ports);
    const auto source = CreatePairedDeviceSource(platform.sockets);
    MeterDiscovery discovery(*meters, *source, &notices);
    discovery.Start();
    // No window waits on this: the answer is awaited here, for at most BlueZ's answer time-out.
    while (discovery.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    if (notices.text != 0) {
        std::cerr << LoadString(notices.text) << '\n';
        return 1;
    }
    for (int i = 0; i < meters->meterCount; ++i) {
        const CTessun& meter = meters->meters[i];
        std::cout << meter.AddressText() << '\t' << OnOneLine(meter.Name()) << '\n';
    }
    std::cout.flush();
    return 0;
}

}  // namespace tessun
