// CTessunDlg: the program's one window (template 102): the device list, the six tab pages,
// the Search, Connect and Start buttons, and the tray (shell/tray.h) whose commands it carries
// out. Its poll loop drives every meter connection; it is hidden rather than closed. Its members
// are defined in tessun_dlg.cpp (building, the list and buttons, the show state),
// tessun_dlg_commands.cpp (the commands) and tessun_dlg_poll.cpp (the poll loop's reports, timers).
#pragma once

#include <array>
#include <functional>
#include <set>
#include <vector>

#include <QDialog>
#include <QImage>

#include "meterlink/meters.h"
#include "platform/picture.h"
#include "shell/list_model.h"
#include "shell/poll_loop.h"
#include "shell/reconnect_at_start.h"
#include "shell/timer_host.h"
#include "shell/tray.h"

class QMenu;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessun {

class BridgeHost;
class CGraph;
class CSetting;
class TabControl;

// Commands of the main window: buttons, tray menu, and the hand-over of a second start.
enum CommandId : int {
    kCmdSearch = 1012,
    kCmdStart = 1014,
    kCmdConnect = 1015,
    kCmdRealTimePage = 32778,  // pages 32778..32783 are tabs 0..5
    kCmdFileDisplayPage = 32783,
    kCmdBridgeSettings = 32784,
    kCmdAbout = 57664,
    kCmdExit = 57665,
};

// Timers of the main window beside those of its poll loop.
enum TimerId : int {
    kTimerRepaint = 456,
    kTimerTrayClick = 567,
    kTimerTrayWait = 678,
};

// How long a hidden window waits for a tray before it shows itself.
inline constexpr int kTrayWaitMs = 5000;

inline constexpr int kTabCount = 6;
inline constexpr int kSettingsTab = 4;
inline constexpr int kFileDisplayTab = 5;

// Show states of the application (the window's show flag follows them).
inline constexpr int kShowHidden = 0;
inline constexpr int kShowShown = 5;

// What the window works on, owned by the application.
struct ShellEnv {
    MeterSet* meters = nullptr;
    ProfileStore* store = nullptr;
    TimerHost* timers = nullptr;
    int* showState = nullptr;        // the application's show state
    // Starts discovery unless one still waits for its answer; the rebuilt list and the notices
    // come to this window later, through the event loop.
    std::function<void()> discover;
    // The bridge: the exit command ends the program through its clean end; null: no bridge.
    BridgeHost* bridge = nullptr;
};

class CTessunDlg : public QDialog, private PollClient {
    Q_OBJECT
public:
    explicit CTessunDlg(const ShellEnv& env, QWidget* parent = nullptr);
    ~CTessunDlg() override;

    // Builds the list, the pages and the tray icon, starts the first discovery, starts the timers.
    bool OnInitDialog();
    void RefreshMainWindow(int reload);

    // Handlers, as the window system and the program deliver them.
    // argument: the text for the notice's "%1" (a file path), empty for none.
    void OnNotice(int stringId, unsigned style, const QString& argument = QString());
    void OnSelectionChanged();
    void OnTabChanged();
    void OnTimer(int id);
    void OnPowerBroadcast(int event);
    void OnTrayIcon(TrayMouse mouse);
    // The tray hosts changed: the icon is in the tray while there is one, the tray menu's
    // commands are in the window's own menu while there is none. Without a tray the window
    // is never out of reach: hidden, it shows itself after kTrayWaitMs; closed, it is minimised.
    void OnTrayAvailability(TrayHosts hosts);
    void OnCommand(int id);
    // A second start asked for the real-time page: it also brings the window to the front,
    // on Wayland with the start's activation token when it sent one. Any other command from
    // outside is ignored.
    void OnHandOver(int command, const QString& activationToken = QString());
    void OnOK();
    void OnCancel();

    QTreeWidget* DeviceList() const { return list_; }
    QPushButton* Button(int id) const;
    TabControl* Tabs() const { return tabs_; }
    CGraph* Page(int tab) const { return graphPages_[tab]; }
    QWidget* PageWidget(int tab) const;
    CSetting* SettingPage() const { return settingPage_; }
    bool HasTray() const;
    const Tray& TrayIcon() const { return *tray_; }
    // The window's menu while there is no tray host, else null.
    QMenuBar* CommandBar() const;

    void setVisible(bool visible) override;

protected:
    // The page of a tab (the settings tab has none of these).
    virtual CGraph* CreatePage(int tab, QWidget* parent);
    virtual CSetting* CreateSettingPage(QWidget* parent);
    const ShellEnv& Env() const { return env_; }
    virtual void RunStartNotice();
    virtual void RunAboutDialog();
    // The bridge settings; applying them rebuilds the bridge, whose state the dialog shows.
    virtual void RunBridgeDialog();
    // Shows the tray menu at the cursor and returns the chosen command, 0 for none.
    virtual int TrackTrayMenu(QMenu& menu);
    virtual void Quit();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The poll loop's reports (tessun_dlg_poll.cpp): the list, the selected meter's pages, the
    // failed-connection message.
    bool MeterPolled(int index, uint32_t events) override;
    void MetersChanged(int reload) override;
    void AttemptsGivenUp() override;
    // The user's commands (tessun_dlg_commands.cpp).
    void OnSearch();
    void OnConnect();
    void OnStart();
    void OnPage(int tab);
    void OnExit();

    void CreateCommandBar();
    // OnInitDialog builds the current page and leaves the others to the event loop's first
    // turn, so that they cost the start nothing before the window shows; a tab chosen earlier
    // has its page built at once.
    void BuildPages();
    void BuildPage(int tab);
    // The wait for a tray ran out.
    void OnTrayWait();
    void ShowWindowNow();
    void BringToFront();
    // pictures false: the meters' picture files are not looked at (the poll loop's reports
    // change no picture; the settings page and a search refresh with them).
    void RefreshWindow(int reload, bool pictures);
    void RefreshImages();
    // cells false: the rows and the selection only, not what the rows show. True while no
    // firmware update runs on a listed meter.
    bool RefreshRows(bool cells);
    void FixRowHeight(QTreeWidgetItem& row);
    void RefreshButtons(bool allowed);
    void RefreshCurrentPage(int reload);
    int SelectionMark() const;
    void SetTimer(int id, int periodMs) { env_.timers->SetTimer(id, periodMs); }
    void KillTimer(int id) { env_.timers->KillTimer(id); }

    ShellEnv env_;
    PollLoop poll_;  // runs while some listed meter is connected or connecting
    QWidget* client_ = nullptr;  // the template's client area
    QTreeWidget* list_ = nullptr;
    std::vector<RowCells> shownCells_;  // what each row shows, by row
    int rowHeight_ = 0;                 // of every row, once the first was laid out
    uint64_t selectedAddress_ = 0;  // the selected meter's, kept across a search
    uint64_t pageAddress_ = 0;      // the meter whose data the current page was last given
    int unseenReload_ = 0;          // the reload owed to the page by refreshes while hidden
    DevicePictures pictures_;
    std::vector<QImage> images_;  // image i belongs to row i; never shrinks
    TabControl* tabs_ = nullptr;
    std::array<CGraph*, kTabCount> graphPages_{};
    CSetting* settingPage_ = nullptr;
    std::array<QPushButton*, 3> buttons_{};  // Search, Start, Connect
    Tray* tray_ = nullptr;
    QMenuBar* commandBar_ = nullptr;
    std::set<int> openNotices_;  // notices whose box is on screen
    ReconnectAtStart reconnect_;
};

}  // namespace tessun
