// The data model of a graph page and the computations of its refresh: window, series,
// captions, scroll bar, time axis, value-axis scale and numbers, and scrolling.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessun {

class CTessun;

inline constexpr int kMaxBins = 100;
inline constexpr int kAxisNumbers = 6;

// What the value axis plots: a history page's mode button, or power on the real-time page.
enum class PlotMode { Energy, Charge, Co2, Power };

// The members of a graph page besides its graph kind and file-display flag.
struct GraphModel {
    int64_t axisMaximum = 0;  // 64-bit so that targets beyond 1000000000 keep scaling by ten
    double valueFactor = 0.0;
    int32_t lineStep = 1;
    int32_t firstUnit = 0;
    int32_t plotCount = 0;
    std::string xUnitCaption;
    std::string yUnitCaption;
    int32_t binCount = 0;
    int64_t windowStart = 0;
    int64_t earliestStart = 0;
    int64_t latestStart = 0;
    std::array<int32_t, kMaxBins> binValues{};
};

GraphModel NewGraphModel(int64_t now);

struct ScrollState {
    bool shown = false;
    int32_t range = 0;  // positions 0 .. range
    int32_t position = 0;
};

// A time-axis number: whether this refresh sets its text, and the bin it stands at (-1: not moved).
struct TimeNumber {
    bool set = false;
    std::string text;
    int32_t bin = -1;
};

// The settings a refresh scales by, read afresh by the page.
struct ScaleInput {
    PlotMode mode = PlotMode::Energy;
    bool cumulative = false;
    uint32_t price = 25;
    uint32_t co2 = 550;
};

// What one refresh shows besides the model's captions.
struct GraphView {
    bool windowRebuilt = false;  // false without a record: caption and scroll bar stay as they are
    std::string windowCaption;
    ScrollState scroll;
    std::array<TimeNumber, kAxisNumbers> timeNumbers;
    std::array<std::string, kAxisNumbers> valueNumbers;
};

// The whole refresh of a graph page from its record (null: no selected meter).
GraphView RefreshGraph(GraphModel& m, int32_t kind, int reload, const CTessun* record, const ScaleInput& scale);

// The time-axis numbers of the window as it stands.
std::array<TimeNumber, kAxisNumbers> TimeAxis(const GraphModel& m, int32_t kind);

// The last date of a one-month window starting at start, as a calendar time on that date.
int64_t MonthWindowLastDay(int64_t start);

// The smallest axis maximum from the minimum upward, by digit steps up to 1000000000 and
// by tens beyond, that reaches target.
int64_t AxisMaximumFor(int64_t target, int64_t minimum);
std::array<std::string, kAxisNumbers> ValueAxisNumbers(PlotMode mode, int64_t axisMaximum);
std::string ValueUnitCaption(PlotMode mode, int64_t axisMaximum);

// Left pixel of a time-axis number of the given width placed at bin.
int NumberLeft(int areaLeft, int areaWidth, int32_t binCount, int32_t bin, int numberWidth);

// Scroll-bar requests, as the window system names them.
enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, ThumbPosition, ThumbTrack, LeftEnd, RightEnd, EndScroll };

// A page of scrolling: the bin count, one calendar day on the 1-day page, one calendar month on
// the 1-month page.
int32_t ScrollPage(const GraphModel& m, int32_t kind, bool left);
int32_t ScrollTarget(ScrollCode code, int32_t position, int32_t last, int32_t page, int32_t lineStep, int32_t thumb);
// Moves the window to a scroll position; kinds without a time unit leave it.
void MoveWindowTo(GraphModel& m, int32_t kind, int32_t position);

}  // namespace tessun
