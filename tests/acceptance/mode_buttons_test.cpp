// The mode buttons of the history pages, clicked with the mouse: each takes the click, switches
// the value axis, its numbers and the bars, and the first choice brings the first picture back.
#include "tests/acceptance/program_session.h"

namespace tessun::acceptance {
namespace {

constexpr int kEnergy = 1105, kCharge = 1106, kCo2 = 1107, kPerInterval = 1108, kCumulative = 1109;
constexpr int kTopNumber = 1077, kGraphArea = 160;

class ModeButtons : public ProgramSession {
protected:
    // The buttons, the value axis with its caption and numbers, and the graph with its bars.
    QImage Page() {
        return Shot(PageControl(kTemplate129, kEnergy)
                        .united(PageControl(kTemplate129, kTopNumber))
                        .united(PageControl(kTemplate129, kGraphArea)));
    }
    // Clicks a mode button and waits until the page shows something else and stays so.
    QImage ClickAndWaitForChange(int button, const QImage& before) {
        Click(PageControl(kTemplate129, button));
        EXPECT_TRUE(WaitFor([&] { return DifferingPixels(Page(), before) > 0; })) << "button " << button
                                                                                  << " took no click";
        return Settled([this] { return Page(); });
    }
};

// One case a page, so that they run side by side.
class ModeButtonsOnPage : public ModeButtons, public ::testing::WithParamInterface<TrayCommand> {};

TEST_P(ModeButtonsOnPage, SwitchTheAxisAndTheNumbers) {
    StartMeter({"--history-days", "1", "--seed", "3"});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(1015));  // Connect the listed meter
    ChooseFromTray(GetParam());
    ASSERT_TRUE(WaitHistoryFetched()) << "history not fetched";

    const QImage energy = Settled([this] { return Page(); });
    const QImage charge = ClickAndWaitForChange(kCharge, energy);
    const QImage co2 = ClickAndWaitForChange(kCo2, charge);
    EXPECT_GT(DifferingPixels(co2, energy), 0);
    EXPECT_EQ(DifferingPixels(ClickAndWaitForChange(kEnergy, co2), energy), 0);

    const QImage cumulative = ClickAndWaitForChange(kCumulative, energy);
    EXPECT_EQ(DifferingPixels(ClickAndWaitForChange(kPerInterval, cumulative), energy), 0);
}

std::string PageName(const ::testing::TestParamInfo<TrayCommand>& info) {
    static const char* const kNames[] = {"RealTime", "Hour", "Day", "Month"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(HistoryPages, ModeButtonsOnPage,
                         ::testing::Values(TrayCommand::Hour, TrayCommand::Day, TrayCommand::Month), PageName);

}  // namespace
}  // namespace tessun::acceptance
