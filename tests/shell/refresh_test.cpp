// RefreshMainWindow: the rows, the buttons and the current page, from the records.
#include <algorithm>

#include <QPushButton>
#include <QTreeWidget>

#include "shell/list_model.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"
#include "shell/tab_control.h"

namespace tessun::test {
namespace {

// Checks what the main window shows for given meter records: first the plain rules for power text
// and state text on bare records, then the dialog's rows, buttons and pages. The dialog tests call
// Open with a number of meters, write record fields directly, and run RefreshMainWindow; or they
// set the addresses to be found, send the search command and let HandleNotices bring in the
// result. A SpyPage stands in for a page and logs the argument of each refresh, 1 for a reload and
// 0 for a plain refresh. Tests clear that log before the step they examine, since opening and
// selecting refresh pages too.
std::string Text(int id) { return LoadString(id); }

struct PowerCase {
    int32_t milliwatts;
    const char* shown;
};

// GoogleTest finds this overload through the argument's type and prints it in failure messages in
// place of the raw bytes.
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.milliwatts << " mW"; }

class PowerText : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerText, FollowsTheFormatLimits) {
    CTessun meter;
    SetKnown(meter, true, 1);
    meter.power = GetParam().milliwatts;
    // The qualification is needed: the fixture class of the same name hides the function here.
    EXPECT_EQ(tessun::PowerText(meter), GetParam().shown);
}

// The values sit on both sides of the limits at 10000 and 100000 mW, where the text goes from two
// decimals to one and then to none. The limit is tested on the milliwatts before rounding, so 9999
// gives "10.00W" and 10000 gives "10.0W". Without decimals the rest is cut off: 1500999 stays
// "1500W" and does not become 1501.
INSTANTIATE_TEST_SUITE_P(Limits, PowerText,
                         ::testing::Values(PowerCase{0, "0.00W"}, PowerCase{9999, "10.00W"},
                                           PowerCase{10000, "10.0W"}, PowerCase{99999, "100.0W"},
                                           PowerCase{100000, "100W"}, PowerCase{1500000, "1500W"},
                                           PowerCase{1500999, "1500W"}),
                         [](const ::testing::TestParamInfo<PowerCase>& info) {
                             // Test names may hold just letters, digits and underscores, and must
                             // differ within the suite; the milliwatts do both.
                             return std::to_string(info.param.milliwatts) + "mW";
                         });

// The two records fail the rule in different ways: the first has a power value but is stopped, the
// second is measuring but its mode is not 0.
TEST(PowerTextRule, IsADashUnlessMeasuringInNormalMode) {
    CTessun stopped;
    SetKnown(stopped, true, 0);
    stopped.power = 5000;
    EXPECT_EQ(tessun::PowerText(stopped), "-");
    CTessun updating;
    SetKnown(updating, true, 1);
    updating.mode = 1;
    EXPECT_EQ(tessun::PowerText(updating), "-");
}

// One row per state the state column knows, in the order its rules are tried.
struct StateCase {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*prepare)(CTessun&);
    int textId;
    const char* power;  // with 12345 mW measured
};

// Each row starts from SetKnown and then changes the one thing that matters. The two columns
// follow separate rules: an update in progress with mode still 0 shows the updating text and yet
// "12.3W", while the check flag alone does not count as updating. 12345 mW is 12.345 W, shown with
// one decimal.
const StateCase kStates[] = {
    {"closed", [](CTessun& m) { SetKnown(m, true, 1); m.Close(); }, kStringDisconnect, "-"},
    {"update in progress", [](CTessun& m) { SetKnown(m, true, 1); m.updateFlags = UpdErase; }, kStringUpdating, "12.3W"},
    {"update only checking", [](CTessun& m) { SetKnown(m, true, 0); m.updateFlags = UpdCheckFlash; }, kStringStopMeasuring, "-"},
    {"measuring", [](CTessun& m) { SetKnown(m, true, 1); }, kStringMeasuring, "12.3W"},
    {"stopped", [](CTessun& m) { SetKnown(m, true, 0); }, kStringStopMeasuring, "-"},
    {"mode unknown", [](CTessun& m) { SetKnown(m, true, 1); m.mode = -1; }, kStringGettingInfo, "-"},
    {"update mode, nothing to go on with", [](CTessun& m) { SetKnown(m, true, 0); m.mode = 1; }, kStringUpdating, "-"},
    {"stop pending", [](CTessun& m) { SetKnown(m, true, 1); m.requestFlags = ReqStop; }, kStringGettingInfo, "-"},
    {"header not read", [](CTessun& m) { SetKnown(m, true, 0); m.image[0] = 0; }, kStringGettingInfo, "-"},
};

// Runs the table against the rule function alone, with a new record per row, so a failure here
// points at the rule and not at the list.
TEST(StateText, FirstMatchingRuleWins) {
    for (const StateCase& c : kStates) {
        CTessun meter;
        c.prepare(meter);
        EXPECT_EQ(StateTextId(meter), c.textId) << c.what;
    }
}

class Refresh : public ShellTest {};

TEST_F(Refresh, ShowsEveryStateTextAndPowerInTheList) {
    // The window has kMeterSlots slots at most. Should the table outgrow them, the rows past the
    // last slot are checked by the StateText test alone.
    Open(std::min(static_cast<int>(std::size(kStates)), kMeterSlots));
    for (int i = 0; i < meters->meterCount; ++i) {
        kStates[i].prepare(Meter(i));
        // Closed and stopped records get the power as well, so a dash in the list comes from the
        // state and not from a missing value.
        Meter(i).power = 12345;
    }
    dlg->RefreshMainWindow(0);
    for (int i = 0; i < meters->meterCount; ++i) {
        EXPECT_EQ(Cell(i, 1), Text(kStates[i].textId)) << kStates[i].what;
        EXPECT_EQ(Cell(i, 2), kStates[i].power) << kStates[i].what;
        EXPECT_EQ(Cell(i, 0), Meter(i).Name());
    }
}

TEST_F(Refresh, SelectsTheFirstMeterOnceMetersAreFound) {
    Open(0);
    EXPECT_EQ(meters->selectedIndex, -1);
    EXPECT_EQ(dlg->DeviceList()->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg->Button(kCmdStart)->isEnabled());
    EXPECT_FALSE(dlg->Button(kCmdConnect)->isEnabled());

    // The addresses have to be in place before the search command; the rows are read after
    // HandleNotices has run.
    devices.addresses = {TestAddress(0), TestAddress(1)};
    dlg->OnCommand(kCmdSearch);
    HandleNotices();
    EXPECT_EQ(dlg->DeviceList()->topLevelItemCount(), 2);
    // The index, the record pointer and the list's current row are three views of one selection
    // and must agree.
    EXPECT_EQ(meters->selectedIndex, 0);
    EXPECT_EQ(meters->selected, &Meter(0));
    EXPECT_EQ(dlg->DeviceList()->currentIndex().row(), 0);
    EXPECT_TRUE(dlg->Button(kCmdConnect)->isEnabled());
    EXPECT_TRUE(dlg->Button(kCmdSearch)->isEnabled());
}

TEST_F(Refresh, ReloadsThePageOnlyWhenTheSelectionChanges) {
    Open(3);
    SpyPage* page = dlg->Spy(0);
    page->refreshes.clear();
    Select(1);
    EXPECT_EQ(meters->selectedIndex, 1);
    // The first entry after a change of selection must be the reload; plain refreshes may follow
    // it. Selecting the same meter again must give exactly one plain refresh.
    ASSERT_FALSE(page->refreshes.empty());
    EXPECT_EQ(page->refreshes.front(), 1);
    page->refreshes.clear();
    Select(1);
    EXPECT_EQ(page->refreshes, std::vector<int>{0});
}

TEST_F(Refresh, RefreshesOnlyTheCurrentPage) {
    Open(1);
    // The page commands are numbered consecutively from kCmdRealTimePage, so adding the tab index
    // picks the page.
    dlg->OnCommand(kCmdRealTimePage + 2);
    for (int tab : {0, 1, 2, 3, 5}) dlg->Spy(tab)->refreshes.clear();
    dlg->RefreshMainWindow(1);
    EXPECT_EQ(dlg->Spy(2)->refreshes, std::vector<int>{1});
    for (int tab : {0, 1, 3, 5}) EXPECT_TRUE(dlg->Spy(tab)->refreshes.empty()) << tab;
    dlg->OnCommand(kCmdRealTimePage + kSettingsTab);
    // Page 2 alone needs clearing, as the other logs have just been found empty.
    dlg->Spy(2)->refreshes.clear();
    dlg->RefreshMainWindow(0);
    for (int tab : {0, 1, 2, 3, 5}) EXPECT_TRUE(dlg->Spy(tab)->refreshes.empty()) << tab;
}

// Button states and captions for the selected meter.
struct ButtonCase {
    const char* what;
    bool connected;
    int measuring;  // -1: not yet known
    bool reconnect;
    // From here on the fields are the expected results; those above are the input.
    bool start;
    bool connect;
    int startCaption;
    int connectCaption;
};

// One record is reused for all cases, so each round writes the link, the measuring state and the
// reconnect flag anew. The "connecting" row differs from "idle" just in that flag, which turns
// Connect off. While the measuring state is unknown, Start is off and keeps its start caption.
TEST_F(Refresh, ButtonsFollowTheSelectedMeter) {
    const ButtonCase cases[] = {
        {"idle", false, 0, false, false, true, kStringStartMeasuring, kStringConnect},
        {"connecting", false, 0, true, false, false, kStringStartMeasuring, kStringConnect},
        {"stopped", true, 0, false, true, true, kStringStartMeasuring, kStringDisconnect},
        {"measuring", true, 1, false, true, true, kStringStopMeasuring, kStringDisconnect},
        {"getting info", true, -1, false, false, true, kStringStartMeasuring, kStringDisconnect},
    };
    Open(1);
    for (const ButtonCase& c : cases) {
        SetKnown(Meter(0), c.connected, c.measuring < 0 ? 0 : c.measuring);
        // SetKnown is given 0 for an unknown state, and the -1 is written afterwards; the other
        // way round it could be overwritten.
        if (c.measuring < 0) Meter(0).measureState = -1;
        Meter(0).reconnect = c.reconnect ? 1 : 0;
        dlg->RefreshMainWindow(0);
        EXPECT_EQ(dlg->Button(kCmdStart)->isEnabled(), c.start) << c.what;
        EXPECT_EQ(dlg->Button(kCmdConnect)->isEnabled(), c.connect) << c.what;
        EXPECT_TRUE(dlg->Button(kCmdSearch)->isEnabled()) << c.what;
        EXPECT_EQ(dlg->Button(kCmdStart)->text().toStdString(), Text(c.startCaption)) << c.what;
        EXPECT_EQ(dlg->Button(kCmdConnect)->text().toStdString(), Text(c.connectCaption)) << c.what;
    }
}

TEST_F(Refresh, AFirmwareUpdateAnywhereDisablesEveryButton) {
    Open(2);
    SetKnown(Meter(0), true, 0);
    SetKnown(Meter(1), true, 0);
    // Meter 0 stays idle, so the buttons must react to an update on one record among several.
    // Clearing the flag and refreshing once is enough to bring them back.
    Meter(1).updateFlags = UpdEnter;
    dlg->RefreshMainWindow(0);
    EXPECT_EQ(Cell(1, 1), Text(kStringUpdating));
    for (int id : {kCmdSearch, kCmdStart, kCmdConnect}) EXPECT_FALSE(dlg->Button(id)->isEnabled()) << id;
    Meter(1).updateFlags = 0;
    dlg->RefreshMainWindow(0);
    for (int id : {kCmdSearch, kCmdStart, kCmdConnect}) EXPECT_TRUE(dlg->Button(id)->isEnabled()) << id;
}

TEST_F(Refresh, SearchStaysOffWhileDiscoveryHasNotFinished) {
    Open(1);
    meters->listReady = 0;
    dlg->RefreshMainWindow(0);
    EXPECT_FALSE(dlg->Button(kCmdSearch)->isEnabled());
}

// The window does not wait for the device list: it goes on polling and refreshing while the
// answer is owed, a Search meanwhile asks nothing, and the list fills when the answer comes.
TEST_F(Refresh, TheWindowRunsOnWhileTheDeviceListIsOwed) {
    // Must be set before Open, which already asks for the device list once.
    devices.holdAnswers = true;
    Open(2);
    EXPECT_EQ(devices.refreshes, 1);
    EXPECT_EQ(meters->listReady, 0u);
    EXPECT_EQ(dlg->DeviceList()->topLevelItemCount(), 0);
    EXPECT_TRUE(timers.IsActive(kTimerRealTime)) << "the timers started without waiting";
    Ticks(3);
    notices.PostNotice(0, 0);
    HandleNotices();
    EXPECT_FALSE(dlg->Button(kCmdSearch)->isEnabled());
    // OnCommand goes past the disabled button, so this shows that the command handler itself
    // refuses a second request.
    dlg->OnCommand(kCmdSearch);
    EXPECT_EQ(devices.refreshes, 1) << "a Search while the answer is owed asks nothing";

    // The answer alone is not checked: the list counts as ready, and its rows appear, once the
    // notices have been handled.
    devices.Answer();
    HandleNotices();
    EXPECT_EQ(meters->listReady, 1u);
    EXPECT_EQ(dlg->DeviceList()->topLevelItemCount(), 2);
    EXPECT_TRUE(dlg->Button(kCmdSearch)->isEnabled());
    dlg->OnCommand(kCmdSearch);
    EXPECT_EQ(devices.refreshes, 2);
}

TEST_F(Refresh, DropsTheRowsOfMetersNoLongerFound) {
    Open(3);
    devices.addresses = {TestAddress(2)};
    dlg->OnCommand(kCmdSearch);
    HandleNotices();
    ASSERT_EQ(dlg->DeviceList()->topLevelItemCount(), 1);
    // The remaining meter moves up: its address was in slot 2 and is in slot 0 after the search,
    // and the row must show the name of the record now there.
    EXPECT_EQ(Cell(0, 0), Meter(0).Name());
    EXPECT_EQ(Meter(0).address, TestAddress(2));
}

TEST_F(Refresh, AHiddenWindowLeavesItsPageAloneAndShowsWhatChangedOnceShown) {
    // Opened hidden, so the steps below change the selection and a record while no page may be
    // refreshed.
    Open(2, kShowHidden);
    SetKnown(Meter(1), true, 1);
    Meter(1).power = 12345;
    SpyPage* page = dlg->Spy(0);
    page->refreshes.clear();
    Select(1);
    dlg->RefreshMainWindow(0);
    EXPECT_EQ(meters->selected, &Meter(1)) << "the commands act on the selection of a hidden window too";
    EXPECT_TRUE(page->refreshes.empty()) << "nobody sees the page";

    // This command shows the window. Page 0 was the current page already, so the reload counted
    // below cannot be put down to a change of page.
    dlg->OnCommand(kCmdRealTimePage);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(Cell(1, 1), Text(kStringMeasuring));
    EXPECT_EQ(Cell(1, 2), "12.3W");
    EXPECT_EQ(dlg->Button(kCmdStart)->text().toStdString(), Text(kStringStopMeasuring));
    EXPECT_TRUE(dlg->Button(kCmdStart)->isEnabled());
    EXPECT_EQ(std::count(page->refreshes.begin(), page->refreshes.end(), 1), 1)
        << "the selection moved while hidden: the page is reloaded once for the meter now selected";
}

// Three meters found, the last one selected; meter 0 is connected and stopped.
class RefreshAfterFewerFound : public Refresh {
protected:
    // The selection is put on the last row, so that a shorter search result leaves its old index
    // past the end.
    void SetUp() override {
        Open(3);
        SetKnown(Meter(0), true, 0);
        Select(2);
        ASSERT_EQ(meters->selectedIndex, 2);
    }
    // Runs one whole search that ends with exactly these addresses, in this order.
    void SearchFinding(std::vector<uint64_t> addresses) {
        devices.addresses = std::move(addresses);
        dlg->OnCommand(kCmdSearch);
        HandleNotices();
    }
};

// The meter that is left was connected and stopped before the search. Its record must keep that
// state, which is why Start is enabled and the other button offers to disconnect.
TEST_F(RefreshAfterFewerFound, OneMeterLeftIsSelectedAndTheButtonsFollowIt) {
    SearchFinding({TestAddress(0)});
    ASSERT_EQ(dlg->DeviceList()->topLevelItemCount(), 1);
    EXPECT_EQ(meters->selectedIndex, 0);
    EXPECT_EQ(meters->selected, &Meter(0));
    EXPECT_EQ(dlg->DeviceList()->currentIndex().row(), 0);
    EXPECT_TRUE(dlg->Button(kCmdStart)->isEnabled());
    EXPECT_EQ(dlg->Button(kCmdStart)->text().toStdString(), Text(kStringStartMeasuring));
    EXPECT_TRUE(dlg->Button(kCmdConnect)->isEnabled());
    EXPECT_EQ(dlg->Button(kCmdConnect)->text().toStdString(), Text(kStringDisconnect));
}

// The selection follows the address and not the row. With addresses 0 and 2 found, the selected
// meter goes from row 2 to row 1, and index and pointer go with it. If its address is gone, the
// selection falls to row 0, whichever meter is listed there.
TEST_F(RefreshAfterFewerFound, TheSelectionStaysOnItsMeterWhereverASearchListsIt) {
    const struct {
        const char* what;
        std::vector<uint64_t> found;
        int row;  // where the selection ends up
        uint64_t address;
    } cases[] = {
        {"fewer rows, the meter second", {TestAddress(0), TestAddress(2)}, 1, TestAddress(2)},
        {"as many rows, another order", {TestAddress(1), TestAddress(2), TestAddress(0)}, 1, TestAddress(2)},
        {"the meter no longer found", {TestAddress(1), TestAddress(0)}, 0, TestAddress(1)},
    };
    for (const auto& c : cases) {
        // Restores the three meters and the selection, because the case before has changed both.
        SearchFinding({TestAddress(0), TestAddress(1), TestAddress(2)});
        Select(2);
        SearchFinding(c.found);
        EXPECT_EQ(meters->selectedIndex, c.row) << c.what;
        EXPECT_EQ(meters->selected, &Meter(c.row)) << c.what;
        EXPECT_EQ(dlg->DeviceList()->currentIndex().row(), c.row) << c.what;
        EXPECT_EQ(Meter(c.row).address, c.address) << c.what;
    }
}

// What counts is whether another meter is now selected, not whether the index moved. In the second
// case three rows stay three rows but the address is gone, so the page must reload; in the third
// the row changes from 2 to 0 with the same meter, so it must not.
TEST_F(RefreshAfterFewerFound, TheCurrentPageReloadsWhenASearchHandsTheSelectionToAnotherMeter) {
    const struct {
        const char* what;
        std::vector<uint64_t> found;
        bool reloads;
    } cases[] = {
        {"the meter no longer found, fewer rows", {TestAddress(1)}, true},
        {"the meter no longer found, as many rows", {TestAddress(0), TestAddress(1), TestAddress(3)}, true},
        {"the meter found at another row", {TestAddress(2), TestAddress(0)}, false},
        {"the meter found at its row", {TestAddress(0), TestAddress(1), TestAddress(2)}, false},
    };
    SpyPage* page = dlg->Spy(0);
    for (const auto& c : cases) {
        SearchFinding({TestAddress(0), TestAddress(1), TestAddress(2)});
        Select(2);
        page->refreshes.clear();
        SearchFinding(c.found);
        // Without this check, the cases that expect no reload would also pass if the page had not
        // been refreshed at all.
        ASSERT_FALSE(page->refreshes.empty()) << c.what;
        const bool reloaded = std::count(page->refreshes.begin(), page->refreshes.end(), 1) > 0;
        EXPECT_EQ(reloaded, c.reloads) << c.what;
    }
}

TEST_F(RefreshAfterFewerFound, NoMeterLeftLeavesNothingSelectedAndStartAndConnectOff) {
    // The reply is queued before the search because the notice asks for it while the search is
    // being handled.
    boxes.Push(IdOk);  // notice kStringNoMeterFound: no meter among the paired devices
    SearchFinding({});
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringNoMeterFound});
    EXPECT_EQ(dlg->DeviceList()->topLevelItemCount(), 0);
    EXPECT_EQ(meters->selectedIndex, -1);
    // The pointer must be cleared along with the index, or it would still refer to a slot that is
    // no longer listed.
    EXPECT_EQ(meters->selected, nullptr);
    EXPECT_FALSE(dlg->Button(kCmdStart)->isEnabled());
    EXPECT_FALSE(dlg->Button(kCmdConnect)->isEnabled());
    EXPECT_TRUE(dlg->Button(kCmdSearch)->isEnabled());
}

// The record in slot 2 is connected with its state known, which would enable both buttons if it
// were listed. With a count of 1 the valid index is 0, so index 2 alone has to turn them off.
// Search does not depend on the selection and stays on.
TEST(RefreshButtonRule, ASelectionPastTheMeterCountEnablesNeitherStartNorConnect) {
    MeterSet set(nullptr);
    set.listReady = 1;
    set.meterCount = 1;
    set.selectedIndex = 2;
    set.selected = &set.meters[2];
    SetKnown(set.meters[2], true, 0);
    const ButtonStates states = ComputeButtons(set, true);
    EXPECT_FALSE(states.start);
    EXPECT_FALSE(states.connect);
    EXPECT_TRUE(states.search);
}

// The header texts come from the string table, so they are compared with the loaded strings. The
// icon is checked too, since a list with the right icon size could still have rows without an
// image.
TEST_F(Refresh, ListHasThreeColumnsAndImagesOfSixtyFourPixels) {
    Open(1);
    QTreeWidget* list = dlg->DeviceList();
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), Text(kStringColumnName));
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), Text(kStringColumnState));
    EXPECT_EQ(list->headerItem()->text(2).toStdString(), Text(kStringPower));
    EXPECT_EQ(list->iconSize(), QSize(64, 64));
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
}

}  // namespace
}  // namespace tessun::test
