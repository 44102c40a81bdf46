// The tray icon and its menu (menu 128): the icon is in the tray while a tray host runs; a press
// on it opens the menu at the cursor once the double-click time has passed without a second
// press, a double click asks the window to show itself. The window keeps the command dispatch.
#pragma once

#include <functional>

#include <QObject>

#include "timer_host.h"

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

    // A tray host came or went: the icon is shown while there is one.
    void SetAvailable(bool available);
    bool Shown() const;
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
};

}  // namespace tessun
