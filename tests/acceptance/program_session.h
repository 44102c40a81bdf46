// One acceptance case: a desktop of its own, simulated meters from the built tessun-sim, and
// the built tessun as a separate process with its own configuration, data and runtime folders.
// Controls are found from the dialog templates and the window's size on the screen.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/acceptance/child_process.h"
#include "resources/dialog_table.h"
#include "tests/acceptance/x_desktop.h"

namespace tessun::acceptance {

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::string& path);

// The tray menu's commands, by their place in the menu.
enum class TrayCommand { RealTime, Hour, Day, Month, Settings, BridgeSettings, FileDisplay, About, Exit };
inline void PrintTo(TrayCommand command, std::ostream* out) { *out << "menu row " << static_cast<int>(command); }

class ProgramSession : public ::testing::Test {
protected:
    ProgramSession();
    ~ProgramSession() override;

    // Starts a simulated meter with these options; returns its TESSUN_METERS entry.
    std::string StartMeter(const std::vector<std::string>& options);
    // Switches simulated meter i off (its link drops, its endpoint refuses), or on again as it was.
    void StopMeter(size_t i) { meters[i]->Stop(); }
    void RestartMeter(size_t i);
    // Starts the program on the meters started so far.
    void StartProgram(const std::vector<std::string>& arguments = {});
    void StartProgram(ChildProcess& process, const std::vector<std::string>& arguments);

    std::vector<WindowInfo> Windows() { return desktop->WindowsOf("tessun"); }
    std::optional<WindowInfo> MainWindow();  // the viewable main window
    std::optional<WindowInfo> Dialog();      // a viewable message box or dialog
    std::optional<WindowInfo> TrayIcon();    // the icon as the tray host shows it
    std::optional<WindowInfo> PlacedTrayIcon();  // the icon once the host has put it in place
    std::optional<WindowInfo> Menu();        // an open popup menu
    // Waits for the main window to be shown, and returns it (fails the test otherwise).
    WindowInfo ShownMainWindow();
    // Waits for the main window to be shown and to have the keyboard focus.
    WindowInfo FocusedMainWindow();
    // Waits for the meter list's first row to show a meter: Connect acts on it.
    bool WaitMeterListed();
    // Waits for a message box or dialog that is shown and has the keyboard focus.
    WindowInfo OpenDialog();
    bool WindowHidden();
    // Waits until the program has started up (also when it started hidden).
    bool WaitStarted();

    // Opens the tray menu with a click on the icon and chooses a command with the keys.
    void ChooseFromTray(TrayCommand command);
    // Chooses a command with the keys from the menu just opened (the tray's or the window's).
    void ChooseFromMenu(TrayCommand command);
    // Waits until the shown history page's file button can be used: its ring is all mirrored.
    // The link mirrors a block a tick, so a day of history takes a good many seconds.
    bool WaitHistoryFetched();
    // Answers the open message box or dialog with a key (and modifiers), waits for it to close.
    void Answer(const std::string& keysym, const std::vector<std::string>& modifiers = {});

    // Where a control of the main window (template 102) is on the screen.
    QRect MainControl(int id);
    // Where a control of the shown page (template page) is on the screen.
    QRect PageControl(const DialogTemplate& page, int id);
    QImage Shot(const QRect& rect) { return desktop->Grab(rect); }
    // A button whose caption is drawn in the enabled colour.
    bool Usable(const QRect& button);
    void Click(const QRect& control) { desktop->Click(control.center()); }
    // Keeps a screenshot of the whole screen beside the logs (for a failing case).
    void SaveScreen(const std::string& name);

    std::string folder;
    std::unique_ptr<XDesktop> desktop;
    ChildProcess program;
    std::vector<std::unique_ptr<ChildProcess>> meters;
    std::vector<std::string> meterEntries;
    std::vector<std::vector<std::string>> meterCommands;  // how each meter was started
    std::string documents;  // the program's documents folder
    // Entries that replace or add to the program's environment, set before StartProgram.
    Environment programEnvironment;

private:
    QRect PageArea();
    // The row of the open menu that is highlighted, counted from 0 at the top; -1 while none is.
    int HighlightedRow(const QRect& menu, const QImage& unhighlighted);
};

// Takes shots until three in a row, a tenth of a second apart, are the same; returns the last.
template <typename Shoot>
QImage Settled(Shoot shoot, int timeoutMs = kPatienceMs) {
    QImage last = shoot();
    int same = 0;
    WaitFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QImage next = shoot();
        same = next == last ? same + 1 : 0;
        last = next;
        return same >= 2;
    }, timeoutMs);
    return last;
}

// Pixels of the two images that differ (images of one size).
int DifferingPixels(const QImage& a, const QImage& b);
// How many pixels of the image have this colour.
int PixelsOf(const QImage& image, QRgb colour);
// Pixels dark enough to be text in the normal (not the disabled) colour.
int DarkPixels(const QImage& image);
// The width of what is drawn on a plain background: from the leftmost to the rightmost pixel
// that is not the image's commonest colour.
int InkWidth(const QImage& image);

}  // namespace tessun::acceptance
