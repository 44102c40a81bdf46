// The graph page's refresh: windows, captions, time axis, scale, value-axis numbers and scrolling.
#include <gtest/gtest.h>

#include "views/graph_model.h"
#include "tests/views/records.h"

namespace tessun {
namespace {

using testing::Local;

using Texts = std::array<std::string, kAxisNumbers>;

// The page kinds as RefreshGraph and the scrolling calls take them, a plain int32_t. The kind
// decides which history is drawn, how long one bin lasts and what one step of the scroll bar
// means: a minute on kMinutes, a date on kDays.
constexpr int32_t kSeconds = 0;
constexpr int32_t kMinutes = 1;
constexpr int32_t kHours = 2;
constexpr int32_t kDays = 3;
constexpr int32_t kNoData = 4;

// One raw unit stands for 5 mW, so the energy of a bin follows from its length: 1200 raw gives 100
// mWh in a minute, 6000 mWh in an hour and 144000 mWh in a day. The expected totals and axes below
// rest on these figures.
uint32_t Raw1200(uint32_t) { return 1200; }   // 6000 mW
uint32_t Raw24000(uint32_t) { return 24000; } // 120000 mW
// The largest 24-bit value, 16777215 x 5 = 83886075 mW. A day of it is 2013265800 mWh, which still
// fits a signed 32-bit number; the sum of two such days does not.
uint32_t RawMax(uint32_t) { return 0xFFFFFF; }
// 5 mW, so little that an hour of it costs less than a thousandth of a yen at 25 yen per kWh: 5 x
// 25 / 1000 = 0.125.
uint32_t RawTiny(uint32_t) { return 1; }

// Holds one meter and one model that live through a whole test, so that successive refreshes build
// on each other as on a page that stays open. A test fills a ring, refreshes with reload 1 to
// reach the newest window, may move the window, and refreshes with reload 0 to see the move take
// effect.
class GraphRefreshTest : public ::testing::Test {
protected:
    // The result is split in two: the returned view holds what this refresh displays, while the
    // window, bins, axis maximum and unit captions stay in the model. The tests therefore check
    // both. The defaults are 25 yen and 550 g of CO2 per kWh.
    GraphView Refresh(int32_t kind, int reload, PlotMode mode = PlotMode::Energy, bool cumulative = false,
                      uint32_t price = 25, uint32_t co2 = 550) {
        return RefreshGraph(model, kind, reload, &meter, {mode, cumulative, price, co2});
    }
    // Here records is how many are written and count is how many the ring can hold. With records
    // above count the oldest ones are overwritten, which one test uses to move the start of the
    // history.
    void Minutes(int64_t first, uint32_t records, uint32_t (*raw)(uint32_t) = Raw1200, uint32_t count = 1000) {
        testing::FillRing(meter, kMinuteRingDescriptor, testing::kMinuteBase, 8, first, 60, records, count, raw);
    }
    void Hours(int64_t first, uint32_t records, uint32_t (*raw)(uint32_t) = Raw1200) {
        testing::FillRing(meter, kHourRingDescriptor, testing::kHourBase, 7, first, 3600, records, 500, raw);
    }
    void Days(int64_t first, uint32_t records, uint32_t (*raw)(uint32_t) = Raw1200) {
        testing::FillRing(meter, kDayRingDescriptor, testing::kDayBase, 6, first, 86400, records, 300, raw);
    }
    // Takes the positions apart from the texts, because a number can keep its text while its bin
    // changes with the window, and a failure then shows which of the two is wrong.
    std::array<int32_t, kAxisNumbers> Bins(const GraphView& view) {
        std::array<int32_t, kAxisNumbers> bins{};
        for (int k = 0; k < kAxisNumbers; ++k) bins[k] = view.timeNumbers[k].bin;
        return bins;
    }
    Texts TimeTexts(const GraphView& view) {
        Texts texts;
        for (int k = 0; k < kAxisNumbers; ++k) texts[k] = view.timeNumbers[k].text;
        return texts;
    }

    CTessun meter;
    // A start time later than the records used here, so a window start that matches a record's
    // time must have come from the refresh and not from this initial value.
    GraphModel model = NewGraphModel(Local(2015, 3, 1, 18, 30));
};

TEST_F(GraphRefreshTest, HourPageScaleOfAMinuteAt120000Milliwatts) {
    // A minute at 120000 mW is 2000 mWh. The scale is chosen for one more than the largest bin,
    // 2001, which rounds up to 3000, so the tallest bar stays below the top edge of the graph.
    Minutes(Local(2015, 3, 1, 12, 0), 60, Raw24000);
    const GraphView view = Refresh(kMinutes, 1);
    EXPECT_EQ(model.axisMaximum, 3000);
    EXPECT_EQ(view.valueNumbers, (Texts{"0.0", "0.6", "1.2", "1.8", "2.4", "3.0"}));
    EXPECT_EQ(model.yUnitCaption, "[Wh]");
    EXPECT_EQ(model.xUnitCaption, "[分]");
}

TEST_F(GraphRefreshTest, EmptyWindowFallsBackToTheMinimum) {
    // A ring without records leaves the target at its smallest, and the minimum of 1000 takes
    // over. It keeps the axis from shrinking to nothing and gives the six numbers a fifth of 1.0
    // apart.
    Minutes(Local(2015, 3, 1, 12, 0), 0);
    const GraphView energy = Refresh(kMinutes, 1);
    EXPECT_EQ(model.axisMaximum, 1000);
    EXPECT_EQ(energy.valueNumbers, (Texts{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
    EXPECT_EQ(model.yUnitCaption, "[Wh]");
    EXPECT_FALSE(energy.scroll.shown);

    const GraphView power = Refresh(kSeconds, 1, PlotMode::Power);
    EXPECT_EQ(power.valueNumbers, energy.valueNumbers);
    EXPECT_EQ(model.yUnitCaption, "[W]");
}

TEST_F(GraphRefreshTest, ChargeOnTheDayPageNeverReadsBelowTenSen) {
    // The charge comes to less than one thousandth of a yen, so the minimum for this mode decides:
    // 10 thousandths of a yen, which is 1 sen and gives a top number of 1.0.
    Hours(Local(2015, 3, 1, 0), 24, RawTiny);
    const GraphView view = Refresh(kHours, 1, PlotMode::Charge);
    EXPECT_EQ(model.axisMaximum, 10);
    EXPECT_EQ(view.valueNumbers, (Texts{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
    EXPECT_EQ(model.yUnitCaption, "[銭]");
}

TEST_F(GraphRefreshTest, ChargeModeChangesTheScaleNotTheWindowOrTotal) {
    Hours(Local(2015, 3, 1, 0), 24, Raw24000);  // 120 W every hour: 2.88 kWh a day
    const GraphView energy = Refresh(kHours, 1);
    const int64_t start = model.windowStart;
    // Reload 0 keeps the window, so any change between the two views comes from the mode alone.
    // The caption's total stays in kWh in charge mode as well.
    const GraphView charge = Refresh(kHours, 0, PlotMode::Charge);
    EXPECT_EQ(model.windowStart, start);
    EXPECT_EQ(charge.windowCaption, energy.windowCaption);
    EXPECT_EQ(charge.windowCaption, "2015/03/01 00:00-23:00(合計:2.88kWh)");
    // 120 Wh at 25 yen per kWh is 3 yen: 3001 thousandths of a yen, axis 4000.
    EXPECT_EQ(model.axisMaximum, 4000);
    EXPECT_EQ(charge.valueNumbers, (Texts{"0.0", "0.8", "1.6", "2.4", "3.2", "4.0"}));
    EXPECT_EQ(model.yUnitCaption, "[円]");
}

TEST_F(GraphRefreshTest, CumulativeModeScalesBySumOfTheDay) {
    Hours(Local(2015, 3, 1, 0), 24, Raw24000);
    Refresh(kHours, 1, PlotMode::Energy, true);
    // 24 x 120000 mWh = 2880000: axis 3000000, in kWh.
    EXPECT_EQ(model.axisMaximum, 3000000);
    EXPECT_EQ(model.yUnitCaption, "[kWh]");
}

// The maximum is in mg, and its size picks both the unit and the decimals: 2000 reads as 2.0 g,
// 10000000 as 10 kg. The numbers and the caption come from separate functions and must switch
// units at the same maximum, or the axis would be wrong by a factor of 1000.
TEST(ValueAxis, Co2NumbersAndCaptions) {
    EXPECT_EQ(ValueAxisNumbers(PlotMode::Co2, 2000), (Texts{"0.0", "0.4", "0.8", "1.2", "1.6", "2.0"}));
    EXPECT_EQ(ValueUnitCaption(PlotMode::Co2, 2000), "[g]");
    EXPECT_EQ(ValueAxisNumbers(PlotMode::Co2, 10000000), (Texts{"0", "2", "4", "6", "8", "10"}));
    EXPECT_EQ(ValueUnitCaption(PlotMode::Co2, 10000000), "[kg]");
    EXPECT_EQ(ValueAxisNumbers(PlotMode::Co2, 50), (Texts{"0.0", "10.0", "20.0", "30.0", "40.0", "50.0"}));
    EXPECT_EQ(ValueUnitCaption(PlotMode::Co2, 50), "[mg]");
}

// One axis maximum with the six numbers and the unit caption it must give. The maximum is in
// thousandths of the base unit: mWh, mW or thousandths of a yen, and for CO2 in mg.
struct AxisCase {
    PlotMode mode;
    int64_t maximum;
    Texts numbers;
    const char* caption;
};

TEST(ValueAxis, EveryRangeOfEveryMode) {
    // Each number is a fifth of the maximum times its place. For a charge of 500 thousandths of a
    // yen that is 50 sen, in steps of 10; for 5000 it is 5 yen, in steps of 1.0.
    const AxisCase cases[] = {
        {PlotMode::Energy, 9000, {"0.0", "1.8", "3.6", "5.4", "7.2", "9.0"}, "[Wh]"},
        {PlotMode::Energy, 50000, {"0", "10", "20", "30", "40", "50"}, "[Wh]"},
        {PlotMode::Energy, 3000000, {"0.0", "0.6", "1.2", "1.8", "2.4", "3.0"}, "[kWh]"},
        {PlotMode::Energy, 20000000, {"0", "4", "8", "12", "16", "20"}, "[kWh]"},
        {PlotMode::Power, 200000, {"0", "40", "80", "120", "160", "200"}, "[W]"},
        {PlotMode::Power, 2000000, {"0.0", "0.4", "0.8", "1.2", "1.6", "2.0"}, "[kW]"},
        {PlotMode::Charge, 500, {"0", "10", "20", "30", "40", "50"}, "[銭]"},
        {PlotMode::Charge, 5000, {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"}, "[円]"},
        {PlotMode::Charge, 30000, {"0", "6", "12", "18", "24", "30"}, "[円]"},
        {PlotMode::Co2, 700, {"0", "140", "280", "420", "560", "700"}, "[mg]"},
        {PlotMode::Co2, 300000, {"0", "60", "120", "180", "240", "300"}, "[g]"},
        {PlotMode::Co2, 5000000, {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"}, "[kg]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueAxisNumbers(c.mode, c.maximum), c.numbers) << c.maximum;
        EXPECT_EQ(ValueUnitCaption(c.mode, c.maximum), c.caption) << c.maximum;
    }
}

// A value to be covered, the smallest axis allowed and the axis that must result. The axis may
// equal the target but not lie below it.
struct MaximumCase {
    int64_t target;
    int64_t minimum;
    int64_t maximum;
};

TEST(AxisMaximum, DigitStepsThenTensBeyondOneBillion) {
    // Up to one billion the first digit is rounded up, so 11 gives 20 and 2001 gives 3000, while a
    // value that is already round, such as 1000, stays. Above one billion the next power of ten is
    // taken: 1000000001 gives ten billion, not two. The last case must stop at 10^18, since
    // another factor of ten does not fit a signed 64-bit number.
    const MaximumCase cases[] = {
        {1, 1, 1},
        {2, 1, 2},
        {11, 1, 20},
        {2001, 1000, 3000},
        {1000, 1000, 1000},
        {999999999, 1000, 1000000000},
        {1000000001, 1000, 10000000000},
        {62411239801, 1000, 100000000000},
        {1000000000000000000, 1000, 1000000000000000000},
    };
    for (const auto& c : cases) EXPECT_EQ(AxisMaximumFor(c.target, c.minimum), c.maximum) << c.target;
}

TEST_F(GraphRefreshTest, CumulativeMonthBeyondOneBillionKeepsScalingAndReadsRight) {
    Days(Local(2015, 1, 1), 31, RawMax);  // 83886.075 W a day: far beyond what a 32-bit axis holds
    // The 31 days add up to 31 x 2013265800 = 62411239800 mWh. The next power of ten is 10^11 mWh,
    // read as 100000 kWh.
    const GraphView energy = Refresh(kDays, 1, PlotMode::Energy, true);
    EXPECT_EQ(model.axisMaximum, 100000000000);
    EXPECT_EQ(energy.valueNumbers, (Texts{"0", "20000", "40000", "60000", "80000", "100000"}));
    EXPECT_EQ(model.yUnitCaption, "[kWh]");

    // At 550 g per kWh the same sum is about 3.4 x 10^10 mg, which lands on the same axis of
    // 10^11, this time read as 100000 kg.
    const GraphView co2 = Refresh(kDays, 0, PlotMode::Co2, true);
    EXPECT_EQ(model.axisMaximum, 100000000000);
    EXPECT_EQ(co2.valueNumbers, (Texts{"0", "20000", "40000", "60000", "80000", "100000"}));
    EXPECT_EQ(model.yUnitCaption, "[kg]");
}

TEST_F(GraphRefreshTest, HourWindowFromFivePastTwelve) {
    Minutes(Local(2015, 3, 1, 12, 0), 120);
    Refresh(kMinutes, 1);
    // The 120 minutes run from 12:00 to 13:59, so the window can start anywhere from 12:00 to
    // 13:00, a range of 60. Position 5 counts minutes from the earliest start and gives 12:05. The
    // move takes effect in the model; the next refresh with reload 0 fills the bins for it.
    MoveWindowTo(model, kMinutes, 5);
    const GraphView view = Refresh(kMinutes, 0);
    EXPECT_EQ(model.windowStart, Local(2015, 3, 1, 12, 5));
    EXPECT_EQ(TimeTexts(view), (Texts{"10", "20", "30", "40", "50", "0"}));
    // The numbers stand at round minutes of the clock, not at round bins: 12:10 is 5 minutes into
    // the window and 13:00 is 55. The total is 60 x 100 mWh = 6.00 Wh.
    EXPECT_EQ(Bins(view), (std::array<int32_t, 6>{5, 15, 25, 35, 45, 55}));
    EXPECT_EQ(view.windowCaption, "2015/03/01 12:05-13:04(合計:6.00Wh)");
    EXPECT_EQ(view.scroll.position, 5);
    EXPECT_EQ(view.scroll.range, 60);
    EXPECT_TRUE(view.scroll.shown);
    EXPECT_EQ(model.plotCount, 60);
}

TEST_F(GraphRefreshTest, DayPageCaptionAndHourNumbers) {
    Hours(Local(2015, 3, 1, 0), 24);
    const GraphView view = Refresh(kHours, 1);
    EXPECT_EQ(view.windowCaption, "2015/03/01 00:00-23:00(合計:144Wh)");
    EXPECT_EQ(TimeTexts(view), (Texts{"0", "4", "8", "12", "16", "20"}));
    EXPECT_EQ(Bins(view), (std::array<int32_t, 6>{0, 4, 8, 12, 16, 20}));
    EXPECT_EQ(model.xUnitCaption, "[時]");
}

TEST(MonthWindow, LastDayBeforeTheSameDayOfTheNextMonth) {
    // February has no 31st, so the window from 31 January ends on the last day of February, which
    // depends on the leap year. Where the same day does exist, the window ends one day before it:
    // 15 January gives 14 February.
    EXPECT_EQ(MonthWindowLastDay(Local(2015, 1, 31)), Local(2015, 2, 28));
    EXPECT_EQ(MonthWindowLastDay(Local(2016, 1, 31)), Local(2016, 2, 29));
    EXPECT_EQ(MonthWindowLastDay(Local(2015, 1, 15)), Local(2015, 2, 14));
    EXPECT_EQ(MonthWindowLastDay(Local(2015, 2, 1)), Local(2015, 2, 28));
    EXPECT_EQ(MonthWindowLastDay(Local(2015, 3, 1)), Local(2015, 3, 31));
    EXPECT_EQ(MonthWindowLastDay(Local(2015, 12, 20)), Local(2016, 1, 19));
}

TEST_F(GraphRefreshTest, MonthWindowFromThe31stOfJanuary) {
    Days(Local(2015, 1, 1), 59);
    Refresh(kDays, 1);
    // Position 30 counts days from 1 January and gives the 31st. The window then holds 29 days, 31
    // January and the whole of February, and 29 x 144 Wh = 4176 Wh reads as 4.18 kWh.
    MoveWindowTo(model, kDays, 30);
    const GraphView view = Refresh(kDays, 0);
    EXPECT_EQ(model.windowStart, Local(2015, 1, 31));
    EXPECT_EQ(view.windowCaption, "2015/01/31-2015/02/28(合計:4.18kWh)");
    EXPECT_EQ(TimeTexts(view), (Texts{"1", "5", "10", "15", "20", "25"}));
    // Bin 0 is 31 January and bin 1 is 1 February, so in this window the day number and the bin
    // happen to be equal.
    EXPECT_EQ(Bins(view), (std::array<int32_t, 6>{1, 5, 10, 15, 20, 25}));
    EXPECT_EQ(model.xUnitCaption, "[日]");
    EXPECT_EQ(model.plotCount, 29);
}

TEST_F(GraphRefreshTest, MonthWindowFromThe15thOfJanuary) {
    Days(Local(2015, 1, 1), 59);
    Refresh(kDays, 1);
    MoveWindowTo(model, kDays, 14);
    const GraphView view = Refresh(kDays, 0);
    EXPECT_EQ(view.windowCaption, "2015/01/15-2015/02/14(合計:4.46kWh)");
    // Each of the six numbers keeps its slot and its bin follows the date, so the bins need not
    // ascend: 1 February is bin 17, while the number 15 belongs to 15 January, bin 0.
    EXPECT_EQ(Bins(view), (std::array<int32_t, 6>{17, 21, 26, 0, 5, 10}));
}

TEST_F(GraphRefreshTest, ShortMonthDoesNotScaleByTheDaysOfTheMonthBefore) {
    // January's last two days are large; February is small.
    Days(Local(2015, 1, 1), 59, [](uint32_t i) -> uint32_t { return i == 29 || i == 30 ? 0xFFFFFF : 1200; });
    Refresh(kDays, 1);
    MoveWindowTo(model, kDays, 0);
    Refresh(kDays, 0);
    EXPECT_GT(model.axisMaximum, 1000000000);
    // January's large days sit in bins 29 and 30, past the 28 entries of February. A scale that
    // still took them in would stay above one billion instead of dropping to 200000.
    MoveWindowTo(model, kDays, 31);  // 1 February: 28 entries
    Refresh(kDays, 0);
    EXPECT_EQ(model.windowStart, Local(2015, 2, 1));
    EXPECT_EQ(model.axisMaximum, 200000);  // 144001 mWh at most
}

TEST_F(GraphRefreshTest, SecondsPageCaptionWithoutTotal) {
    // A raw sample of 100 is 500 mW, the value expected in the last bin. One sample for each of
    // the 60 seconds fills the whole plot.
    for (int s = 0; s < 60; ++s) testing::PutSample(meter, Local(2015, 3, 1, 12, 0, s), 100);
    const GraphView view = Refresh(kSeconds, 1, PlotMode::Power);
    EXPECT_EQ(view.windowCaption, "2015/03/01 12:00:00-12:00:59");
    EXPECT_EQ(model.xUnitCaption, "[秒]");
    EXPECT_EQ(model.plotCount, 60);
    EXPECT_EQ(model.binValues[59], 500);
    EXPECT_FALSE(view.scroll.shown);
}

TEST_F(GraphRefreshTest, NoDataKindShowsNothing) {
    const GraphView view = Refresh(kNoData, 1);
    EXPECT_TRUE(view.windowRebuilt);
    EXPECT_EQ(view.windowCaption, "");
    EXPECT_FALSE(view.scroll.shown);
    for (const TimeNumber& number : view.timeNumbers) {
        // The numbers are set to an empty text with bin -1 instead of being left alone, so numbers
        // from an earlier display are wiped.
        EXPECT_TRUE(number.set);
        EXPECT_EQ(number.text, "");
        EXPECT_EQ(number.bin, -1);
    }
    EXPECT_EQ(model.binCount, 0);
    EXPECT_EQ(model.plotCount, 0);
    EXPECT_EQ(model.axisMaximum, 1000);
}

TEST_F(GraphRefreshTest, ReloadShowsNewestAndAScrolledBackWindowStaysWhileRecordsArrive) {
    Minutes(Local(2015, 3, 1, 10, 0), 180);  // 10:00 .. 12:59
    // A second model of the same meter, which is not scrolled. It shows that following the newest
    // records depends on where each window stands, not on the meter.
    GraphModel following = model;
    Refresh(kMinutes, 1);
    RefreshGraph(following, kMinutes, 1, &meter, {});
    EXPECT_EQ(model.windowStart, Local(2015, 3, 1, 12, 0));
    MoveWindowTo(model, kMinutes, 60);
    Refresh(kMinutes, 0);
    EXPECT_EQ(model.windowStart, Local(2015, 3, 1, 11, 0));

    // The newest window start moves from 12:00 to 13:00, so the range grows from 120 to 180. The
    // window at 11:00 keeps its time and its position of 60, while the unscrolled model goes along
    // to 13:00.
    Minutes(Local(2015, 3, 1, 10, 0), 191);  // new minutes up to 13:10
    const GraphView view = Refresh(kMinutes, 0);
    EXPECT_EQ(model.windowStart, Local(2015, 3, 1, 11, 0));
    EXPECT_EQ(view.scroll.range, 180);
    EXPECT_EQ(view.scroll.position, 60);
    RefreshGraph(following, kMinutes, 0, &meter, {});
    EXPECT_EQ(following.windowStart, Local(2015, 3, 1, 13, 0));

    Refresh(kMinutes, 1);
    EXPECT_EQ(model.windowStart, Local(2015, 3, 1, 13, 0));
}

TEST_F(GraphRefreshTest, WindowBeforeTheOldestRecordIsPulledIntoRange) {
    // The ring holds exactly the 180 records written. After 300 records the first 120 are
    // overwritten, so a window left at 10:00 has no data behind it and must move up to the oldest
    // start, 12:00.
    Minutes(Local(2015, 3, 1, 10, 0), 180, Raw1200, 180);
    Refresh(kMinutes, 1);
    MoveWindowTo(model, kMinutes, 0);
    Refresh(kMinutes, 0);
    Minutes(Local(2015, 3, 1, 10, 0), 300, Raw1200, 180);  // the ring wrapped: oldest now 12:00
    Refresh(kMinutes, 0);
    EXPECT_EQ(model.earliestStart, Local(2015, 3, 1, 12, 0));
    EXPECT_EQ(model.windowStart, Local(2015, 3, 1, 12, 0));
}

TEST_F(GraphRefreshTest, WithoutARecordWindowAndBarStayButTheScaleIsRedone) {
    Minutes(Local(2015, 3, 1, 12, 0), 60, Raw24000);
    Refresh(kMinutes, 1);
    const GraphModel before = model;
    // A null meter leaves the window and bins as they were, even with reload 1. The axis is still
    // computed anew from the kept bins: 51 thousandths of a yen round up to 60.
    const GraphView view = RefreshGraph(model, kMinutes, 1, nullptr, {PlotMode::Charge, false, 25, 550});
    EXPECT_FALSE(view.windowRebuilt);
    EXPECT_EQ(model.windowStart, before.windowStart);
    EXPECT_EQ(model.binValues, before.binValues);
    EXPECT_EQ(model.axisMaximum, 60);  // 2000 mWh at 25 yen: 50 thousandths of a yen
    EXPECT_EQ(model.yUnitCaption, "[銭]");
    // Refreshing again without a record does not compound the charge factor.
    RefreshGraph(model, kMinutes, 0, nullptr, {PlotMode::Charge, false, 25, 550});
    EXPECT_EQ(model.axisMaximum, 60);
    EXPECT_EQ(TimeTexts(view), (Texts{"0", "10", "20", "30", "40", "50"}));
}

TEST(Scrolling, MonthPageWalksCalendarMonths) {
    GraphModel m = NewGraphModel(Local(2015, 3, 15));
    m.binCount = 31;
    // The step is the distance to the same day of the neighbouring month, cut to that month's last
    // day: 15 March back to 15 February is 28 days, 31 March back to 28 February is 31. Other
    // pages step by their bin count.
    EXPECT_EQ(ScrollPage(m, kDays, true), 28);
    m.windowStart = Local(2015, 3, 31);
    EXPECT_EQ(ScrollPage(m, kDays, true), 31);
    m.windowStart = Local(2015, 1, 31);
    EXPECT_EQ(ScrollPage(m, kDays, false), 28);
    m.windowStart = Local(2015, 1, 15);
    EXPECT_EQ(ScrollPage(m, kDays, false), 31);
    m.binCount = 60;
    EXPECT_EQ(ScrollPage(m, kMinutes, true), 60);
}

TEST(Scrolling, PageLeftFromTheFifteenthOfMarchLandsOnTheFifteenthOfFebruary) {
    struct Case {
        int64_t from;
        bool left;
        int64_t to;
    };
    const Case cases[] = {
        {Local(2015, 3, 15), true, Local(2015, 2, 15)},
        {Local(2015, 3, 31), true, Local(2015, 2, 28)},
        {Local(2015, 1, 31), false, Local(2015, 2, 28)},
    };
    for (const Case& c : cases) {
        GraphModel m = NewGraphModel(c.from);
        m.binCount = 31;
        m.earliestStart = Local(2015, 1, 1);
        // Follows a page request through all three calls: 15 March is position 73, the page is 28,
        // and position 45 counted from 1 January is 15 February. The range of 400 is wide enough
        // that no limit interferes.
        const int32_t position = static_cast<int32_t>((c.from - m.earliestStart) / 86400);
        const int32_t page = ScrollPage(m, kDays, c.left);
        const auto code = c.left ? ScrollCode::PageLeft : ScrollCode::PageRight;
        MoveWindowTo(m, kDays, ScrollTarget(code, position, 400, page, 1, 0));
        EXPECT_EQ(m.windowStart, c.to);
    }
}

TEST(Scrolling, TargetsOfEveryRequest) {
    struct Case {
        ScrollCode code;
        int32_t expected;
    };
    const Case cases[] = {
        {ScrollCode::LineLeft, 9},      {ScrollCode::LineRight, 11},  {ScrollCode::PageLeft, 0},
        {ScrollCode::PageRight, 20},    {ScrollCode::ThumbTrack, 17}, {ScrollCode::ThumbPosition, 17},
        {ScrollCode::LeftEnd, 0},       {ScrollCode::RightEnd, 20},   {ScrollCode::EndScroll, 10},
    };
    // From position 10 in a range of 20, a page of 60 overshoots both ways and is held at 0 and
    // 20. Only the two thumb requests use the last argument, 17; EndScroll leaves the position
    // alone.
    for (const Case& c : cases) EXPECT_EQ(ScrollTarget(c.code, 10, 20, 60, 1, 17), c.expected);
    EXPECT_EQ(ScrollTarget(ScrollCode::LineRight, 20, 20, 60, 1, 0), 20);
    EXPECT_EQ(ScrollTarget(ScrollCode::LineLeft, 0, 20, 60, 1, 0), 0);
}

TEST(TimeAxisPlacement, NumberLeftEdge) {
    // Bin 5 of 60 on a width of 600 begins 50 pixels in, and the number is set 4 to the left of
    // that: 10 + 50 - 4. In the next case 4 x 229 / 24 = 38.17 is cut to 38.
    EXPECT_EQ(NumberLeft(10, 600, 60, 5, 16), 56);
    EXPECT_EQ(NumberLeft(27, 229, 24, 4, 8), 27 + 38 - 2);
}

}  // namespace
}  // namespace tessun
