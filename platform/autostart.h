// Starting with the user's log-on: the XDG autostart entry "QUORVINE.desktop".
#pragma once

#include <QString>

namespace tessun {

// $XDG_CONFIG_HOME/autostart/QUORVINE.desktop (or under ~/.config).
QString AutoStartEntryPath();

// On exactly while the entry exists, whatever it holds.
bool QueryAutoStart();
// On writes the entry that starts this program hidden; off deletes it. Failures change nothing.
void StoreAutoStart(bool on);

// The Exec value that runs the program at this path with "-hide", quoted by the desktop-entry rules.
QString AutoStartExec(const QString& programPath);

}  // namespace tessun
