// The tray as a user meets it: Exit ends the program whatever is shown, a tray host that comes
// after the program gets the icon, a double click of either button shows the window, a minimised
// one included.
#include "tests/acceptance/program_session.h"

namespace tessun::acceptance {
namespace {

class Tray : public ProgramSession {
protected:
    static constexpr int kMenuTitleX = 15, kMenuTitleY = 10;  // the window menu's title "Tessun"

    void StartWithTray(const std::vector<std::string>& arguments = {}) {
        StartMeter({});
        ASSERT_TRUE(desktop->StartTray());
        StartProgram(arguments);
    }
    void ExpectExitEnds() {
        ChooseFromTray(TrayCommand::Exit);
        const auto status = program.WaitExit(kPatienceMs);
        ASSERT_TRUE(status.has_value()) << "the program still runs after Exit";
        EXPECT_EQ(*status, 0);
    }
};

// Exit with the window shown is tried several times: the lost quit happened about every second time.
class ExitWithTheWindowShown : public Tray, public ::testing::WithParamInterface<int> {};

TEST_P(ExitWithTheWindowShown, EndsTheProcess) {
    StartWithTray();
    ShownMainWindow();
    ExpectExitEnds();
}

INSTANTIATE_TEST_SUITE_P(Tries, ExitWithTheWindowShown, ::testing::Range(0, 8));

TEST_F(Tray, ExitWithTheWindowHiddenEndsTheProcess) {
    StartWithTray({"-hide"});
    ASSERT_TRUE(WaitFor([&] { return TrayIcon().has_value(); }));
    EXPECT_TRUE(WindowHidden());
    ExpectExitEnds();
}

TEST_F(Tray, ExitWithAMeasuringMeterAsksAndStillEnds) {
    StartMeter({"--measuring"});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(1015));
    const QRect start = MainControl(1014);
    ASSERT_TRUE(WaitFor([&] { return Usable(start); })) << "the meter's state is not read";
    ChooseFromTray(TrayCommand::Exit);
    Answer("y", {"Alt_L"});  // kStringAskStopMetersOnExit: stop the meters too
    const auto status = program.WaitExit(kPatienceMs);
    ASSERT_TRUE(status.has_value()) << "the program still runs after Exit";
    EXPECT_EQ(*status, 0);
}

TEST_F(Tray, AHostStartedAfterTheProgramGetsTheIcon) {
    StartMeter({});
    StartProgram({"-hide"});
    ASSERT_TRUE(WaitStarted());
    EXPECT_FALSE(TrayIcon().has_value());

    ASSERT_TRUE(desktop->StartTray());
    ASSERT_TRUE(WaitFor([&] { return TrayIcon().has_value(); })) << "no icon in the tray that came later";
    ExpectExitEnds();
}

TEST_F(Tray, WithoutAHostTheWindowsMenuCarriesTheCommandsAndAHostThatGoesAwayBringsItBack) {
    StartWithTray();
    const WindowInfo withTray = ShownMainWindow();
    ASSERT_TRUE(desktop->StopTray());
    // The window grows by its menu bar.
    ASSERT_TRUE(WaitFor([&] {
        const auto w = MainWindow();
        return w && w->geometry.height() > withTray.geometry.height();
    })) << "no menu in the window once the tray went away";
    ASSERT_TRUE(desktop->StartTray());
    ASSERT_TRUE(WaitFor([&] { return TrayIcon().has_value(); }));
    ASSERT_TRUE(WaitFor([&] {
        const auto w = MainWindow();
        return w && w->geometry.height() == withTray.geometry.height();
    })) << "the window keeps its menu with the tray back";
}

TEST_F(Tray, WithoutAHostExitFromTheWindowsMenuEndsTheProcess) {
    StartMeter({});
    StartProgram();
    const WindowInfo window = ShownMainWindow();
    desktop->Click(window.geometry.topLeft() + QPoint(kMenuTitleX, kMenuTitleY));
    ChooseFromMenu(TrayCommand::Exit);
    const auto status = program.WaitExit(kPatienceMs);
    ASSERT_TRUE(status.has_value()) << "the program still runs after Exit";
    EXPECT_EQ(*status, 0);
}

TEST_F(Tray, DoubleClickOfEitherButtonShowsTheWindowWithoutTheMenu) {
    StartWithTray({"-hide"});
    const std::optional<WindowInfo> icon = PlacedTrayIcon();
    ASSERT_TRUE(icon.has_value());
    for (int button : {1, 3}) {
        SCOPED_TRACE(button);
        desktop->DoubleClick(icon->geometry.center(), button);
        FocusedMainWindow();
        // The menu would open after the double-click time; it must not.
        EXPECT_FALSE(WaitFor([&] { return Menu().has_value(); }, 1000));
        desktop->Key("Escape");
        ASSERT_TRUE(WaitFor([&] { return WindowHidden(); })) << "Escape did not hide the window";
    }
}

TEST_F(Tray, DoubleClickBringsBackAMinimisedWindow) {
    StartWithTray();
    const WindowInfo window = ShownMainWindow();
    ASSERT_TRUE(desktop->Iconify(window.id));
    ASSERT_TRUE(WaitFor([&] { return WindowHidden(); })) << "the window manager did not minimise the window";
    const std::optional<WindowInfo> icon = PlacedTrayIcon();
    ASSERT_TRUE(icon.has_value());
    desktop->DoubleClick(icon->geometry.center());
    ShownMainWindow();
}

}  // namespace
}  // namespace tessun::acceptance
