// The window's show state, the page commands, the tray clicks, the tabs and the layout.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTreeWidget>

#include "resources/dialog_table.h"
#include "platform/dialog_template.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"
#include "shell/tab_control.h"

namespace tessun::test {
namespace {

constexpr TrayHosts kXEmbedTray{.xembed = true};

class Window : public ShellTest {};

TEST_F(Window, AHiddenStartStaysHiddenUntilAPageCommand) {
    Open(1, kShowHidden);
    EXPECT_FALSE(dlg->isVisible());
    dlg->show();
    dlg->setVisible(true);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(timers.IsActive(kTimerPoll));  // polling runs all the same

    dlg->OnCommand(kCmdRealTimePage + 3);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(showState, kShowShown);
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 3);
    for (int tab = 0; tab < kTabCount; ++tab) EXPECT_EQ(dlg->PageWidget(tab)->isVisible(), tab == 3) << tab;

    // While visible a page command only switches the page.
    dlg->OnCommand(kCmdRealTimePage + kFileDisplayTab);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), kFileDisplayTab);
}

TEST_F(Window, WithATrayCloseEscapeAndEnterOnlyHide) {
    Open(1);
    dlg->OnTrayAvailability(kXEmbedTray);
    ASSERT_TRUE(dlg->isVisible());
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(showState, kShowHidden);
    EXPECT_TRUE(timers.IsActive(kTimerPoll));

    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        dlg->OnCommand(kCmdRealTimePage);
        ASSERT_TRUE(dlg->isVisible());
        dlg->DeviceList()->setFocus();
        QTest::keyClick(dlg.get(), key);
        EXPECT_FALSE(dlg->isVisible()) << key;
    }
    // Something trying to hide a visible window does not.
    dlg->OnCommand(kCmdRealTimePage);
    dlg->setVisible(false);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(Window, SingleTrayClickOpensTheMenuAfterTheDoubleClickTime) {
    Open(1, kShowHidden);
    const int doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    EXPECT_EQ(timers.Period(kTimerTrayClick), doubleClick);
    timers.Advance(doubleClick - 1);
    EXPECT_EQ(dlg->menusShown, 0);
    timers.Advance(1);
    EXPECT_EQ(dlg->menusShown, 1);
    EXPECT_FALSE(timers.IsActive(kTimerTrayClick));
    EXPECT_FALSE(dlg->isVisible());
    timers.Advance(10 * doubleClick);
    EXPECT_EQ(dlg->menusShown, 1);
}

TEST_F(Window, DoubleTrayClickOpensTheWindowWithoutTheMenu) {
    Open(1, kShowHidden);
    dlg->OnCommand(kCmdRealTimePage + 2);
    dlg->close();
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    dlg->OnTrayIcon(TrayMouse::DoubleClick);
    timers.Advance(5000);
    EXPECT_EQ(dlg->menusShown, 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 2);  // the tab stays as it was
}

// Trays that report every press as a single click: a second press within the double-click
// time is the double click.
TEST_F(Window, ASecondTrayPressWithinTheDoubleClickTimeOpensTheWindowWithoutTheMenu) {
    Open(1, kShowHidden);
    dlg->OnCommand(kCmdRealTimePage + 2);
    dlg->close();
    const int doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    timers.Advance(doubleClick - 1);
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    EXPECT_FALSE(timers.IsActive(kTimerTrayClick));
    timers.Advance(5000);
    EXPECT_EQ(dlg->menusShown, 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(showState, kShowShown);
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 2);

    // Once the menu has opened, the next press is a new single click.
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    timers.Advance(doubleClick);
    EXPECT_EQ(dlg->menusShown, 1);
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    EXPECT_TRUE(timers.IsActive(kTimerTrayClick));
}

TEST_F(Window, IsAnApplicationWindowWithCaptionSystemMenuAndMinimiseBox) {
    Open(1);
    const Qt::WindowFlags flags = dlg->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);  // a window of its own, with a taskbar entry
    for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Templates without a minimise box stay dialogs.
    EXPECT_EQ(TemplateWindowFlags(kTemplate145) & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(TemplateWindowFlags(kTemplate145).testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(Window, TheTrayMenusChoiceIsCarriedOut) {
    Open(1, kShowHidden);
    dlg->menuChoice = kCmdRealTimePage + 1;
    dlg->OnTrayIcon(TrayMouse::ButtonDown);
    timers.Advance(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 1);
}

TEST_F(Window, WithoutATrayHostTheWindowCarriesTheTrayMenu) {
    Open(1);
    ASSERT_FALSE(dlg->HasTray());  // the offscreen platform has no tray host
    ASSERT_NE(dlg->CommandBar(), nullptr);
    const QList<QAction*> menus = dlg->CommandBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    QMenu* menu = menus.front()->menu();
    std::vector<int> commands;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) commands.push_back(action->data().toInt());
    EXPECT_EQ(commands, (std::vector<int>{32778, 32779, 32780, 32781, 32782, 32784, 32783, 57664, 57665}));
    menu->actions().at(3)->trigger();
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 3);
    menu->actions().back()->trigger();
    EXPECT_EQ(dlg->quits, 1);
}

TEST_F(Window, ATrayHostThatComesAndGoesMovesTheMenuBetweenTrayAndWindow) {
    Open(1);
    ASSERT_NE(dlg->CommandBar(), nullptr);
    dlg->OnTrayAvailability(kXEmbedTray);
    EXPECT_TRUE(dlg->HasTray());
    EXPECT_EQ(dlg->CommandBar(), nullptr);
    dlg->OnTrayAvailability(TrayHosts{});
    EXPECT_FALSE(dlg->HasTray());
    ASSERT_NE(dlg->CommandBar(), nullptr);
    EXPECT_EQ(dlg->CommandBar()->actions().size(), 1);  // the one menu, not a second one
}

// Without a tray the window never leaves the screen and the task bar.
TEST_F(Window, WithoutATrayCloseAndEscapeMinimise) {
    Open(1);
    ASSERT_FALSE(dlg->HasTray());
    const auto close = [&] { dlg->close(); };
    const auto escape = [&] {
        dlg->DeviceList()->setFocus();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
    };
    for (const auto& leave : {std::function<void()>(close), std::function<void()>(escape)}) {
        dlg->OnCommand(kCmdRealTimePage);
        ASSERT_FALSE(dlg->isMinimized());
        leave();
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->isMinimized());
        EXPECT_EQ(showState, kShowShown);
    }
}

TEST_F(Window, AHiddenStartWithoutATrayShowsTheWindowAfterTheWait) {
    Open(1, kShowHidden);
    timers.Advance(kTrayWaitMs - 1);
    EXPECT_FALSE(dlg->isVisible());
    timers.Advance(1);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(showState, kShowShown);
}

TEST_F(Window, ATrayThatComesWithinTheWaitKeepsTheWindowHiddenAndHidingWorks) {
    Open(1, kShowHidden);
    timers.Advance(kTrayWaitMs / 2);
    dlg->OnTrayAvailability(TrayHosts{.statusNotifier = true});
    timers.Advance(kTrayWaitMs);
    EXPECT_FALSE(dlg->isVisible());
    dlg->OnCommand(kCmdRealTimePage);
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(showState, kShowHidden);
}

TEST_F(Window, ATrayThatGoesWhileTheWindowIsHiddenShowsItAfterTheWait) {
    Open(1);
    dlg->OnTrayAvailability(kXEmbedTray);
    dlg->close();
    dlg->OnTrayAvailability(TrayHosts{});
    timers.Advance(kTrayWaitMs - 1);
    EXPECT_FALSE(dlg->isVisible());
    dlg->OnTrayAvailability(TrayHosts{});  // a recheck that finds no tray again does not restart the wait
    timers.Advance(1);
    EXPECT_TRUE(dlg->isVisible());
}

// Commands and separators of a menu, in order (0 for a separator).
std::vector<int> Rows(const QMenu& menu) {
    std::vector<int> rows;
    for (QAction* action : menu.actions()) rows.push_back(action->isSeparator() ? 0 : action->data().toInt());
    return rows;
}

TEST_F(Window, AStatusNotifierTrayGetsMenu128AndItsCommandsReachTheWindow) {
    Open(1, kShowHidden);
    dlg->OnTrayAvailability(TrayHosts{.statusNotifier = true});
    ASSERT_TRUE(dlg->TrayIcon().IsStatusNotifier());
    QMenu* menu = dlg->TrayIcon().ExportedMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<int> table;
    for (const MenuRow& row : kMenu128.items) table.push_back(row.command);
    EXPECT_EQ(Rows(*menu), table);
    EXPECT_EQ(menu->actions().front()->text().toStdString(), "リアルタイム");
    menu->actions().at(2)->trigger();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 2);
    menu->actions().back()->trigger();
    EXPECT_EQ(dlg->quits, 1);
}

// Qt keeps the kind of tray it found when the icon was made: an icon made for an X11 tray is
// not shown by a StatusNotifier tray, so the window keeps the menu.
TEST_F(Window, AnXEmbedIconStaysXEmbedWhenOnlyAStatusNotifierTrayIsLeft) {
    Open(1);
    dlg->OnTrayAvailability(kXEmbedTray);
    EXPECT_FALSE(dlg->TrayIcon().IsStatusNotifier());
    EXPECT_EQ(dlg->TrayIcon().ExportedMenu(), nullptr);
    dlg->OnTrayAvailability(TrayHosts{.statusNotifier = true});
    EXPECT_FALSE(dlg->HasTray());
    EXPECT_NE(dlg->CommandBar(), nullptr);
}

TEST_F(Window, UserTabChangeShowsItsPageAndDrawsTheCurrentTabOnTheAppColour) {
    Open(1);
    dlg->Tabs()->Bar()->setCurrentIndex(kSettingsTab);  // as a click on the tab does
    for (int tab = 0; tab < kTabCount; ++tab) EXPECT_EQ(dlg->PageWidget(tab)->isVisible(), tab == kSettingsTab) << tab;
    const QImage bar = dlg->Tabs()->Bar()->grab().toImage();
    const QRect current = dlg->Tabs()->Bar()->tabRect(kSettingsTab);
    const QRect other = dlg->Tabs()->Bar()->tabRect(0);
    EXPECT_EQ(bar.pixelColor(current.center().x(), current.bottom() - 2), QColor(255, 224, 80));
    EXPECT_NE(bar.pixelColor(other.center().x(), other.bottom() - 2), QColor(255, 224, 80));
}

// The WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A tab's label against its background: the tab's most frequent colour, and the pixel that
// stands out most from it.
double LabelContrast(const QImage& bar, const QRect& tab) {
    std::map<QRgb, int> counts;
    for (int y = tab.top() + 3; y < tab.bottom() - 1; ++y)
        for (int x = tab.left() + 3; x < tab.right() - 2; ++x) ++counts[bar.pixel(x, y)];
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    double best = 1.0;
    for (const auto& [colour, count] : counts) best = std::max(best, Contrast(QColor(colour), QColor(background)));
    return best;
}

TEST(TabLabels, ReadWellInADarkStyle) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        dark.setColor(role, QColor(230, 230, 230));
    TabControl tabs;
    tabs.setPalette(dark);
    tabs.resize(490, 400);
    for (const int id : {kStringTabRealTime, kStringTabHourGraph, kStringTabDayGraph}) tabs.InsertItem(LoadQString(id));
    tabs.SetCurSel(0);
    const QImage bar = tabs.Bar()->grab().toImage();
    for (int tab = 0; tab < 3; ++tab) EXPECT_GE(LabelContrast(bar, tabs.Bar()->tabRect(tab)), 4.5) << "tab " << tab;
    // The current tab keeps its colours: black on the application colour.
    const QRect current = tabs.Bar()->tabRect(0);
    EXPECT_EQ(bar.pixelColor(current.center().x(), current.bottom() - 2), QColor(255, 224, 80));
}

// Only the current page is built before the window first shows; the event loop's first turn
// builds the others, each over the tab control's display area and hidden.
TEST_F(Window, BuildsTheOtherPagesInTheEventLoopsFirstTurn) {
    for (const int chosenFirst : {-1, 3, kSettingsTab}) {
        ShellEnv env;
        env.meters = meters.get();
        env.store = &store;
        env.timers = &timers;
        env.showState = &showState;
        TestDlg window(env);
        window.OnInitDialog();
        for (int tab = 0; tab < kTabCount; ++tab) EXPECT_EQ(window.PageWidget(tab) != nullptr, tab == 0) << tab;
        const int current = chosenFirst < 0 ? 0 : chosenFirst;
        if (chosenFirst >= 0) {
            window.OnCommand(kCmdRealTimePage + chosenFirst);
            ASSERT_NE(window.PageWidget(chosenFirst), nullptr) << "a chosen tab's page is built at once";
            EXPECT_TRUE(window.PageWidget(chosenFirst)->isVisible());
        }
        QCoreApplication::processEvents();
        for (int tab = 0; tab < kTabCount; ++tab) {
            ASSERT_NE(window.PageWidget(tab), nullptr) << tab;
            EXPECT_EQ(window.PageWidget(tab)->geometry(), window.Tabs()->DisplayRect()) << tab;
            EXPECT_EQ(window.PageWidget(tab)->isVisibleTo(&window), tab == current) << chosenFirst << " " << tab;
        }
        timers.SetHandler({});
    }
}

TEST_F(Window, LaysOutTemplate102InDialogUnits) {
    Open(1);
    const DialogUnits units = DialogUnitsOf(TemplateFont(kTemplate102));
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Velmor Tessun");
    EXPECT_EQ(dlg->DeviceList()->geometry(), ToPixels(7, 26, 145, 195, units));
    EXPECT_EQ(dlg->Button(kCmdStart)->geometry(), ToPixels(102, 228, 50, 14, units));
    EXPECT_EQ(dlg->Tabs()->geometry(), ToPixels(159, 6, 280, 236, units));
    for (int tab = 0; tab < kTabCount; ++tab) EXPECT_EQ(dlg->PageWidget(tab)->geometry(), dlg->Tabs()->DisplayRect());
    EXPECT_EQ(dlg->Button(kCmdSearch)->text().toStdString(), "検索");
    // The window as the user sees it, for a look at the layout.
    dlg->grab().save(folder.filePath(QStringLiteral("window.png")));
}

TEST(DialogUnitsRule, ScalesBothCornersSoNeighboursMeet) {
    const DialogUnits units{1.75, 2.125};
    EXPECT_EQ(ToPixels(4, 8, 8, 16, DialogUnits{2.0, 1.5}), QRect(8, 12, 16, 24));
    // Two controls side by side in dialog units stay side by side in pixels.
    EXPECT_EQ(ToPixels(7, 228, 50, 14, units).right() + 1, ToPixels(57, 228, 45, 14, units).left());
    EXPECT_NEAR(DialogUnitsOf(TemplateFont(kTemplate102)).y,
                QFontMetricsF(TemplateFont(kTemplate102)).height() / 8.0, 1e-9);
}

}  // namespace
}  // namespace tessun::test
