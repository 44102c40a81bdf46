// The meters connected again at start without a click: the addresses of the meters whose link
// was made are kept in the settings ("SETTING"/"CONNECTED", address texts separated by commas)
// as each link is made, and a meter the user disconnects leaves the list. The list is written
// at once, so that a crash or a power cut keeps it. "SETTING"/"RECONNECT" (on by default) says
// whether the start connects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meterlink/meters.h"
#include "meterlink/ports.h"

namespace tessun {


class ReconnectAtStart {
public:
    explicit ReconnectAtStart(ProfileStore* store);

    // Once, when the first list is ready: asks for a link to each listed meter that is kept, as
    // many as the four-link limit allows. True when any was asked for.
    bool ConnectKept(MeterSet& meters);
    // Keeps every meter that is connected now and was not kept yet.
    void KeepConnected(const MeterSet& meters);
    // The user ended this meter's link: it is not connected at the next start.
    void Forget(const CTessun& meter);

private:
    void Write();

    ProfileStore* store_;
    std::vector<std::string> kept_;  // address texts, oldest first
    // The addresses of the meters connected at the last KeepConnected, in list order: the same
    // meters connected again keep nothing new, unless Forget dropped one.
    std::vector<uint64_t> lastConnected_;
    bool started_ = false;
};

}  // namespace tessun
