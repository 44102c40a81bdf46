// The real implementations of the meter link's ports, owned in one place, and the LinkPorts
// that points at them. The notice sink is the owner's own: how the user is told differs
// between the window, the list mode, tests and benchmarks.
#pragma once

#include "firmware_file.h"
#include "folders.h"
#include "link_trace.h"
#include "ports.h"
#include "profile_store.h"
#include "stream_socket.h"
#include "system_clock.h"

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
