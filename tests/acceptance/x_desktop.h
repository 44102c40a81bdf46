// A desktop of its own for one acceptance test: an Xvfb server on a free display, the openbox
// window manager, and on request the trayer tray host. It finds the program's windows, takes
// screenshots and sends real input events through the XTest extension.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/child_process.h"

typedef struct _XDisplay Display;

namespace tessun::acceptance {

// How long a wait may take before it counts as failed. A met wait returns at once, so the bound
// is set for a machine that runs much else beside the tests, where a start or a repaint can lag
// by seconds.
constexpr int kPatienceMs = 30000;

// Waits until condition() holds, checking every 10 ms; false after timeoutMs.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = kPatienceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A top-level or embedded window and what the window manager and the program said about it.
struct WindowInfo {
    unsigned long id = 0;
    std::string title;        // _NET_WM_NAME
    std::string type;         // _NET_WM_WINDOW_TYPE without its prefix: NORMAL, DIALOG, POPUP_MENU, ...
    bool overrideRedirect = false;
    bool viewable = false;
    bool embedded = false;    // its parent is another program's window (a tray host's)
    QRect geometry;           // on the screen
};

class XDesktop {
public:
    // folder: where the servers keep their logs and configuration.
    explicit XDesktop(const std::string& folder);
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool Ready() const { return display_ != nullptr; }
    const std::string& DisplayName() const { return displayName_; }
    // Starts the tray host and waits until it owns the tray selection.
    bool StartTray();
    bool StopTray();
    bool TrayRunning() const;

    // Every window of the program with this WM_CLASS instance name, viewable or not.
    std::vector<WindowInfo> WindowsOf(const std::string& instanceName);
    // The keyboard focus is on this window or inside it: keys sent now reach it.
    bool HasFocus(unsigned long window);
    QImage Grab(const QRect& screenRect);

    void MoveTo(QPoint at);
    void Click(QPoint at, int button = 1);
    void DoubleClick(QPoint at, int button = 1);
    // A key by its X keysym name ("Return", "Down", "y"), with modifiers held ("Alt_L").
    void Key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
    // Types plain ASCII text, one key press a character.
    void Type(const std::string& text);
    // Asks the window manager to minimise the window, as a taskbar or a title bar's button does.
    bool Iconify(unsigned long window);
    // The window is minimised (its WM_STATE is Iconic), not hidden by the program.
    bool Iconic(unsigned long window);

private:
    void FakeKey(const std::string& keysym, bool press);
    void Sync();

    std::string folder_;
    std::string displayName_;
    Display* display_ = nullptr;
    ChildProcess server_;
    ChildProcess windowManager_;
    ChildProcess tray_;
};

}  // namespace tessun::acceptance
