// The window as a user meets it: closing only hides it, a second start shows it again.
#include "tests/acceptance/program_session.h"

#include <QFile>

namespace tessun::acceptance {
namespace {

class Window : public ProgramSession {};

TEST_F(Window, ClosingHidesItAndASecondStartShowsItAgain) {
    StartMeter({});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    FocusedMainWindow();
    desktop->Key("F4", {"Alt_L"});  // the window manager's close
    ASSERT_TRUE(WaitFor([&] { return WindowHidden(); })) << "closing did not hide the window";
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(TrayIcon().has_value());

    ChildProcess second;
    StartProgram(second, {});
    const auto status = second.WaitExit(kPatienceMs);
    ASSERT_TRUE(status.has_value()) << "the second start did not end";
    EXPECT_EQ(*status, 0);
    ShownMainWindow();
    EXPECT_TRUE(program.Running());
}

// Without a tray the window has its menu bar; building that bar must not load every image
// format plugin (Qt's extension button icon probes them all) before the window shows.
TEST_F(Window, ShowsWithItsMenuBarWithoutLoadingImagePlugins) {
    StartMeter({});
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.Pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/")) << "an image format plugin was loaded";
}

}  // namespace
}  // namespace tessun::acceptance
