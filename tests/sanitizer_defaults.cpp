// Built into every program of a sanitizer build. Qt's D-Bus module keeps a pending call or a
// watcher's private part alive when the process ends before the bus has answered (the tray's and
// the desktop theme's questions at start-up), and the Wayland client library keeps its display's
// queues when a second start ends right after its hand-over; that memory is the libraries' own
// and is not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6DBus.so\nleak:libwayland-client.so\n"; }
