// The other meters around a firmware update: starting one from the settings page closes every other
// meter, and those that held or wanted a link then are connected again once the update has
// ended, completed or given up.
#pragma once

#include "meterlink/meters.h"

namespace tessun {

// Closes every listed meter but the one to update, and remembers those that were connected,
// connecting or set to reconnect. Called right before the update starts.
void CloseOthersForUpdate(MeterSet& set, const CTessun& updating);

// Whether the update that closed the others is over: its meter is no longer listed, nothing
// carries it on (no link, none being made), or the meter reports a mode with no update step left
// (normal mode after the update, or update mode with no image to go on with).
bool UpdateEnded(const MeterSet& set);

// Once the update has ended: the remembered meters that are still listed and hold no link are
// connected again (retried like a lost link), as far as the four-link limit allows, and the
// update is forgotten. Returns true when it ended now.
bool ReconnectAfterUpdate(MeterSet& set);

}  // namespace tessun
