// The tray icon and its menu (menu 128), in an X11 (XEmbed) tray or a StatusNotifier tray.
// XEmbed: a press on the icon opens the menu at the cursor once the double-click time has passed
// without a second press; a double click asks the window to show itself.
// StatusNotifier: the desktop shows the menu, exported over D-Bus; activating the icon asks the
// window to show itself. The window keeps the command dispatch.
#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "shell/timer_host.h"
#include "platform/tray_watch.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tessun {

// Mouse messages from the tray icon: a press of either button, a double click.
enum class TrayMouse { ButtonDown, DoubleClick, Other };

// Menu 128's rows, in order: its commands (the action's data) and separators.
void FillTrayMenu(QMenu& menu);

class Tray : public QObject {
public:
    // What the tray asks of its window.
    struct Window {
        std::function<void()> bringToFront;  // before the menu opens
        std::function<void()> open;          // a double click: the window shown and in front
        std::function<int(QMenu&)> track;    // shows the menu at the cursor; the chosen command, 0 for none
        std::function<void(int)> command;    // carries out a command of the menu
    };

    // clickTimer: the owner's timer that waits out the double-click time.
    Tray(QWidget* owner, TimerHost* timers, int clickTimer, Window window);
    ~Tray() override;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // The tray hosts that run now. The icon is made once a host runs; Qt then keeps the kind
    // of tray it found (StatusNotifier when there is one), and the icon is shown while a host of
    // that kind runs.
    void SetHosts(TrayHosts hosts);
    bool Shown() const;
    // The icon is a StatusNotifierItem, with the exported menu.
    bool IsStatusNotifier() const { return icon_ && statusNotifier_; }
    // The menu given to a StatusNotifier tray, null before.
    QMenu* ExportedMenu() const { return exported_.get(); }
    void OnMouse(TrayMouse mouse);
    // The click timer ran out: a single click, which opens the menu.
    void OnClickTimer();

protected:
    // Sees the tray icon's double clicks of the right button, which the icon does not report.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateIcon();

    QWidget* owner_;
    TimerHost* timers_;
    int clickTimer_;
    Window window_;
    QSystemTrayIcon* icon_ = nullptr;
    bool statusNotifier_ = false;
    std::unique_ptr<QMenu> exported_;
};

}  // namespace tessun
