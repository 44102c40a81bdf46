// The real implementations of the meter link's ports, owned in one place, and the LinkPorts
// that points at them. The notice sink is the owner's own: how the user is told differs
// between the window, the list mode, tests and benchmarks.
#pragma once

#include "platform/firmware_file.h"
#include "platform/folders.h"
#include "platform/link_trace.h"
#include "meterlink/ports.h"
#include "platform/profile_store.h"
#include "platform/stream_socket.h"
#include "platform/system_clock.h"

namespace tessun {

struct PlatformPorts {
    explicit PlatformPorts(NoticeSink* notices);
    PlatformPorts(const PlatformPorts&) = delete;
    PlatformPorts& operator=(const PlatformPorts&) = delete;

    SystemClock clock;
    SystemMonotonicClock monotonic;
    EndpointSocketFactory sockets;  // discovery registers the simulated meters' endpoints here
    SettingsProfileStore store;
    XdgFolders folders;
    FirmwareFile firmware;
    CategoryLinkTrace trace;
    // Points at the pieces above. A test or a benchmark puts its own double (or null, to do
    // without) in any slot before it hands the ports to the records.
    LinkPorts ports;
};

}  // namespace tessun
