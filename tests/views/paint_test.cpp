// The graph area's picture: ticks, grid, bars and the line with circles at the expected pixels.
#include <gtest/gtest.h>

#include <QBrush>
#include <QImage>

#include "views/graph_paint.h"
#include "tests/views/records.h"

namespace tessun {
namespace {

// Checks the graph in two stages: ComputeShapes turns a small series into pixel coordinates, then
// RenderGraph paints them and single pixels are compared. SmallSeries supplies the model for the
// tests with data. Colours must match exactly, and kBar doubles as the brush handed to the
// painter, so bars, line and circles share it.
const QRgb kBackground = qRgb(255, 224, 80);
const QRgb kBar = qRgb(128, 204, 255);
const QRgb kWhite = qRgb(255, 255, 255);

// Bins without a given value keep -1, the mark for no data, and plotCount ends at the number of
// values passed. A -1 inside the list therefore makes a gap within the plotted range.
GraphModel SmallSeries(int32_t bins, std::initializer_list<int32_t> values, int64_t axis) {
    GraphModel m = NewGraphModel(0);
    m.binCount = bins;
    m.windowStart = testing::Local(2015, 3, 1);  // a window at midnight, its first unit 0
    m.firstUnit = 0;
    m.valueFactor = 1.0;
    m.axisMaximum = axis;
    m.binValues.fill(-1);
    int t = 0;
    for (const int32_t v : values) m.binValues[t++] = v;
    m.plotCount = t;
    return m;
}

// Each of the 24 bins gets 240 / 24 = 10 pixels and its bar fills the left 5. Of the 108 rows 100
// are plot, so 500 on an axis of 1000 has its top at 50.
TEST(GraphShapes, BarsTicksAndGridOfTheDayPage) {
    const GraphShapes s = ComputeShapes(SmallSeries(24, {500, -1, 1000}, 1000), 2, false, 240, 108);
    EXPECT_EQ(s.plotHeight, 100);
    ASSERT_EQ(s.barCount, 2);
    EXPECT_EQ(s.bars[0].left, 0);
    EXPECT_EQ(s.bars[0].right, 5);
    EXPECT_EQ(s.bars[0].top, 50);
    EXPECT_EQ(s.bars[0].bottom, 100);
    EXPECT_EQ(s.bars[1].left, 20);
    EXPECT_EQ(s.bars[1].top, 0);
    // Ticks stand every fourth bin, 40 pixels apart, starting at 2 within the first bar.
    ASSERT_EQ(s.tickCount, 6);
    EXPECT_EQ(s.ticks[0], 2);
    EXPECT_EQ(s.ticks[1], 42);
    EXPECT_EQ(s.ticks[5], 202);
    EXPECT_EQ(s.grid[3], 30);
    EXPECT_EQ(s.grid[10], 100);
}

// The totals 500, 500 and 1500 on an axis of 2000 give tops 75, 75 and 25; the -1 bin adds nothing
// but still gets a bar.
TEST(GraphShapes, CumulativeDrawsEmptyBinsAtTheRunningTotal) {
    const GraphShapes s = ComputeShapes(SmallSeries(24, {500, -1, 1000}, 2000), 2, true, 240, 108);
    ASSERT_EQ(s.barCount, 3);
    EXPECT_EQ(s.bars[0].top, 75);
    EXPECT_EQ(s.bars[1].top, 75);
    EXPECT_EQ(s.bars[2].top, 25);
}

TEST(GraphShapes, NoDataKindDrawsTheGridOnly) {
    GraphModel m = NewGraphModel(0);
    const GraphShapes s = ComputeShapes(m, 4, false, 240, 108);
    EXPECT_EQ(s.tickCount, 0);
    EXPECT_EQ(s.barCount, 0);
    EXPECT_EQ(s.pointCount, 0);
    const QImage image = RenderGraph(s, 240, 108, QBrush(QColor(kBar)));
    EXPECT_EQ(image.pixel(5, 50), kWhite);
    EXPECT_EQ(image.pixel(5, 55), kBackground);
    EXPECT_EQ(image.pixel(5, 104), kBackground);
}

TEST(GraphPicture, BarsAndTicksAtTheirPixels) {
    const GraphShapes s = ComputeShapes(SmallSeries(24, {500, -1, 1000}, 1000), 2, false, 240, 108);
    const QImage image = RenderGraph(s, 240, 108, QBrush(QColor(kBar)));
    EXPECT_EQ(image.pixel(2, 70), kBar);
    EXPECT_EQ(image.pixel(4, 50), kBar);       // the bar covers the grid line
    EXPECT_EQ(image.pixel(5, 65), kBackground); // right edge excluded
    EXPECT_EQ(image.pixel(2, 45), kBackground); // above the bar
    EXPECT_EQ(image.pixel(12, 65), kBackground);  // the bin without data
    EXPECT_EQ(image.pixel(22, 1), kBar);
    EXPECT_EQ(image.pixel(100, 10), kWhite);   // grid
    EXPECT_EQ(image.pixel(42, 104), kWhite);   // tick below the data area
    EXPECT_EQ(image.pixel(30, 104), kBackground);
}

TEST(GraphPicture, LineThroughCirclesOnTheSecondsPage) {
    const GraphShapes s = ComputeShapes(SmallSeries(60, {250, -1, 750}, 1000), 0, false, 600, 108);
    ASSERT_EQ(s.pointCount, 2);
    EXPECT_EQ(s.points[0].x, 0);
    EXPECT_EQ(s.points[0].y, 75);
    EXPECT_EQ(s.points[1].x, 20);
    EXPECT_EQ(s.points[1].y, 25);
    EXPECT_EQ(s.barCount, 0);
    const QImage image = RenderGraph(s, 600, 108, QBrush(QColor(kBar)));
    EXPECT_EQ(image.pixel(20, 25), kBar);  // circle
    EXPECT_EQ(image.pixel(21, 26), kBar);
    // Halfway between (0, 75) and (20, 25); row 50 also holds a grid line, so the line must be
    // painted over it.
    EXPECT_EQ(image.pixel(10, 50), kBar);  // the line runs across the skipped second
    EXPECT_EQ(image.pixel(10, 35), kBackground);
    EXPECT_EQ(image.pixel(30, 25), kBackground);
}

}  // namespace
}  // namespace tessun
