/*
 * Points the ports table at the objects held beside it, so those pointers are valid only while
 * this object lives.
 */
#include "platform/platform_ports.h"

namespace tessun {

PlatformPorts::PlatformPorts(NoticeSink* notices) {
    ports.clock = &clock;
    ports.monotonic = &monotonic;
    ports.sockets = &sockets;
    ports.store = &store;
    ports.notices = notices;
    ports.folders = &folders;
    ports.firmware = &firmware;
    ports.trace = &trace;
}

}  // namespace tessun
