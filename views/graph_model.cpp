/*
 * Turns a meter record into what a graph page shows, without touching widgets. A refresh looks up
 * the row of the graph kind, lets the record fill the window and its series, and then derives the
 * time numbers, the axis maximum and the value numbers, in that order because each step reads what
 * the earlier ones left in the model. Captions, numbers and scroll state go back in a view, while
 * the model keeps the series and scale for drawing. Scrolling only moves the window's start, so a
 * refresh has to follow before series and captions match it. Tables hold the differences between
 * kinds and between plotted quantities.
 */
#include "views/graph_model.h"

#include <algorithm>
#include <ctime>

#include "views/c_format.h"
#include "views/civil_date.h"
#include "meterlink/localtime.h"
#include "resources/string_table.h"
#include "meterlink/tessun.h"
#include "views/value_formats.h"

namespace tessun {

namespace {

// Targets are capped here so that the axis maximum and i x maximum stay inside 64 bits.
constexpr double kTargetCap = 1e18;

// Window ends are inclusive, naming the last bin rather than the moment after it: a minute window
// from 10:00 ends at 10:59.
int64_t MinuteWindowEnd(int64_t start) { return start + 59 * 60; }
int64_t SecondWindowEnd(int64_t start) { return start + 59; }
// The last hour of the local day that starts at start: 23:00 also on a 23- or 25-hour day.
int64_t HourWindowEnd(int64_t start) { return AddLocalDays(start, 1) - 3600; }

// These turn the series function's result into the caption's total, with the same weights as the
// value factors below: a minute result of 7200 gives 7200 / 60 = 120. The day version widens to 64
// bits before multiplying, so a large result cannot overflow.
int64_t NoTotal(int) { return 0; }
int64_t MinuteTotal(int series) { return series / 60; }
int64_t HourTotal(int series) { return series; }
int64_t DayTotal(int series) { return int64_t{series} * 24; }

// One graph kind: its window, its record operations, its captions and its factor.
struct KindRow {
    int32_t bins;
    int unitString;
    // Member pointers let one refresh routine serve each kind; span writes the earliest and latest
    // window starts and returns the number of scroll positions.
    int (CTessun::*span)(int64_t&, int64_t&) const;
    int (CTessun::*series)(int64_t, int*, int&) const;
    int std::tm::*firstUnit;
    double valueFactor;
    int64_t unitSeconds;  // one scroll position; the 1-month page counts local dates
    const char* startFormat;
    const char* endFormat;
    int64_t (*windowEnd)(int64_t start);
    bool showsTotal;
    int64_t (*total)(int series);
};

// The row index is the graph kind, so the order of the rows must not change.
const KindRow kKinds[] = {
    {60, kStringSecond, &CTessun::SampleSpan, &CTessun::PerSecondSeries, &std::tm::tm_sec, 1.0 / 3600, 1,
     "%Y/%m/%d %H:%M:%S", "%H:%M:%S", SecondWindowEnd, false, NoTotal},
    {60, kStringMinute, &CTessun::MinuteRingSpan, &CTessun::PerMinuteSeries, &std::tm::tm_min, 1.0 / 60, 60,
     "%Y/%m/%d %H:%M", "%H:%M", MinuteWindowEnd, true, MinuteTotal},
    {24, kStringHour, &CTessun::HourRingSpan, &CTessun::PerHourSeries, &std::tm::tm_hour, 1.0, 3600,
     "%Y/%m/%d %H:00", "%H:00", HourWindowEnd, true, HourTotal},
    {31, kStringDay, &CTessun::DayRingSpan, &CTessun::PerDaySeries, &std::tm::tm_mday, 24.0, 86400,
     "%Y/%m/%d", "%Y/%m/%d", MonthWindowLastDay, true, DayTotal},
};

constexpr int32_t kHourKind = 2;
constexpr int32_t kDayKind = 3;

// The 1-day and 1-month pages scroll by local calendar days: their windows start at midnight
// also across a clock change.
bool ScrollsByDays(int32_t kind) { return kind == kHourKind || kind == kDayKind; }

// Null means a kind without a window, such as 4; callers must test for it before using the row.
const KindRow* RowOf(int32_t kind) {
    return kind >= 0 && kind < static_cast<int32_t>(std::size(kKinds)) ? &kKinds[kind] : nullptr;
}

// Day numbers of the 1-month page, in the order of their controls.
constexpr int kDayNumbers[kAxisNumbers] = {1, 5, 10, 15, 20, 25};

// Gives -1 for a day that has no number on the axis.
int DayNumberSlot(int day) {
    for (int k = 0; k < kAxisNumbers; ++k)
        if (kDayNumbers[k] == day) return k;
    return -1;
}

// Steps 3.3 to 3.7 and 5 of a refresh with a record and a kind that has a window.
void RebuildWindow(GraphModel& m, const KindRow& row, int32_t kind, int reload, int64_t oldLatest,
                   const CTessun& record, GraphView& view) {
    m.binCount = row.bins;
    m.xUnitCaption = std::string("[") + LoadString(row.unitString) + "]";
    // Overwrites both limits, which is why the caller passes in the newest start from before this
    // refresh. A window that stood on that old newest start follows the new data, and one outside
    // the new limits is pulled to the nearer limit; otherwise a window the user scrolled to stays
    // put.
    const int positions = (record.*row.span)(m.earliestStart, m.latestStart);
    if (reload == 1 || m.latestStart < m.windowStart || m.windowStart == oldLatest)
        m.windowStart = m.latestStart;
    else if (m.windowStart < m.earliestStart)
        m.windowStart = m.earliestStart;

    // Entries that a shorter month leaves unwritten must not count as data of this window.
    m.binValues.fill(-1);
    // The return value feeds the total in the caption, while the plot count is written straight
    // into the model.
    const int result = (record.*row.series)(m.windowStart, m.binValues.data(), m.plotCount);
    if (!row.showsTotal) m.plotCount = 60;

    std::string caption = FormatLocalTime(m.windowStart, row.startFormat) + "-" +
                          FormatLocalTime(row.windowEnd(m.windowStart), row.endFormat);
    if (row.showsTotal) {
        // A negative result is raised to 0 first, because the cast to unsigned would turn it into
        // a huge total.
        const int64_t total = std::max<int64_t>(0, row.total(result));
        caption += std::string("(") + LoadString(kStringTotal) + EnergyText(static_cast<uint64_t>(total)) + ")";
    }
    view.windowCaption = caption;
    m.firstUnit = LocalTime(m.windowStart).*row.firstUnit;
    m.valueFactor = row.valueFactor;

    // With no position to scroll to, the bar is hidden; the window and its caption are already
    // set.
    if (positions < 1) {
        view.scroll = {false, 0, 0};
        return;
    }
    // The 1-day and 1-month pages count local dates in their range as in their position, so
    // that a day shortened by a clock change still leaves the newest window at the right end.
    const bool calendarDays = ScrollsByDays(kind);
    const int64_t range = calendarDays ? LocalDaysBetween(m.earliestStart, m.latestStart) : positions;
    // Inverse of MoveWindowTo, so both must count in the same unit. On the minute page a window
    // 7200 seconds after the earliest start is at position 7200 / 60 = 120.
    const int64_t offset = calendarDays ? LocalDaysBetween(m.earliestStart, m.windowStart)
                                        : (m.windowStart - m.earliestStart) / row.unitSeconds;
    view.scroll = {true, static_cast<int32_t>(range), static_cast<int32_t>(offset)};
}

// Kind 4 and unknown kinds: nothing to show.
void ClearWindow(GraphModel& m, GraphView& view) {
    // The old bin values may stay, since a bin count of 0 keeps the statistics and the drawing
    // from reading them.
    m.plotCount = 0;
    m.binCount = 0;
    view.windowCaption.clear();
    view.scroll = {false, 0, 0};
}

struct BinStats {
    int64_t max = 0;
    int64_t sum = 0;
};

// Negative bins stand for no data: they are left out of the sum and cannot beat the starting
// maximum of 0. An empty window therefore gives 0 for both.
BinStats StatsOf(const GraphModel& m) {
    BinStats s;
    const int32_t n = std::min<int32_t>(m.binCount, kMaxBins);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t v = m.binValues[i];
        if (v >= 0) s.sum += v;
        if (v > s.max) s.max = v;
    }
    return s;
}

// The value factor and the least axis maximum of each plotted quantity.
struct ScaleRow {
    PlotMode mode;
    int64_t minimum;
    int64_t floor;  // the charge axis never reads below 10
    double (*factor)(double kindFactor, const ScaleInput& in);
};

// Energy is in thousandths of a Wh, as the divisors of the axis texts show. With the hour factor 1
// and a price of 25, one kWh is 1000000 * 25 / 1000 = 25000, written as 25 yen; with a CO2 setting
// of 550 it is 550000, written as 550 g. Power is plotted as recorded, so it ignores the kind's
// factor.
const ScaleRow kScales[] = {
    {PlotMode::Energy, 1000, 0, [](double f, const ScaleInput&) { return f; }},
    {PlotMode::Charge, 1, 10, [](double f, const ScaleInput& in) { return f * in.price / 1000; }},
    {PlotMode::Co2, 1, 0, [](double f, const ScaleInput& in) { return f * in.co2 / 1000; }},
    {PlotMode::Power, 1000, 0, [](double, const ScaleInput&) { return 1.0; }},
};

const ScaleRow& ScaleOf(PlotMode mode) {
    for (const ScaleRow& row : kScales)
        if (row.mode == mode) return row;
    return kScales[0];
}

// One range of axis maxima: how its numbers are written and the unit caption.
struct AxisTextRow {
    bool energyLike;  // energy and power share the rows; the caption differs
    PlotMode mode;
    int64_t below;
    bool fraction;  // "%.1f" of the double quotient, else the truncated integer quotient
    int64_t divisor;
    const char* energyCaption;
    const char* powerCaption;
    int unitString;  // 0: the captions above; else "[" + string + "]"
};

constexpr int64_t kOpen = INT64_MAX;

// Within a mode the limits must ascend and end with an open row, because the first row whose limit
// exceeds the maximum wins. The divisor is five times the unit, as number i stands at i fifths of
// the axis: an energy maximum of 20000 takes the second row and reads 0, 4, 8, 12, 16, 20 Wh,
// while 3000 takes the first and reads 0.0, 0.6 up to 3.0.
const AxisTextRow kAxisTexts[] = {
    {true, PlotMode::Energy, 10000, true, 5000, "[Wh]", "[W]", 0},
    {true, PlotMode::Energy, 1000000, false, 5000, "[Wh]", "[W]", 0},
    {true, PlotMode::Energy, 10000000, true, 5000000, "[kWh]", "[kW]", 0},
    {true, PlotMode::Energy, kOpen, false, 5000000, "[kWh]", "[kW]", 0},
    {false, PlotMode::Charge, 100, true, 50, "", "", kStringSen},
    {false, PlotMode::Charge, 1000, false, 50, "", "", kStringSen},
    {false, PlotMode::Charge, 10000, true, 5000, "", "", kStringYen},
    {false, PlotMode::Charge, kOpen, false, 5000, "", "", kStringYen},
    {false, PlotMode::Co2, 100, true, 5, "[mg]", "", 0},
    {false, PlotMode::Co2, 1000, false, 5, "[mg]", "", 0},
    {false, PlotMode::Co2, 10000, true, 5000, "[g]", "", 0},
    {false, PlotMode::Co2, 1000000, false, 5000, "[g]", "", 0},
    {false, PlotMode::Co2, 10000000, true, 5000000, "[kg]", "", 0},
    {false, PlotMode::Co2, kOpen, false, 5000000, "[kg]", "", 0},
};

const AxisTextRow& AxisTextOf(PlotMode mode, int64_t n) {
    const bool energyLike = mode == PlotMode::Energy || mode == PlotMode::Power;
    for (const AxisTextRow& row : kAxisTexts) {
        // Power has no rows of its own and matches those of energy.
        const bool modeMatches = energyLike ? row.energyLike : row.mode == mode;
        if (modeMatches && n < row.below) return row;
    }
    return kAxisTexts[0];
}

}  // namespace

// Equal start and latest times make the first refresh with a record jump to its newest data even
// without a reload, since the window then counts as standing on the old newest start.
GraphModel NewGraphModel(int64_t now) {
    GraphModel m;
    m.windowStart = now;
    m.earliestStart = now;
    m.latestStart = now;
    return m;
}

// Walks forward until the starting day number comes round again, or until a second first of the
// month when the next month is too short to have it. From January 15 it stops at February 15 and
// returns February 14; from January 31 in a common year it stops at March 1 and returns February
// 28.
int64_t MonthWindowLastDay(int64_t start) {
    const CivilDate first = LocalDate(start);
    CivilDate d = first;
    int64_t days = 0;
    bool firstOfMonthMet = false;
    for (;;) {
        if (d.day == 1) {
            if (firstOfMonthMet) break;
            firstOfMonthMet = true;
        }
        d = AddDays(d, 1);
        ++days;
        if (d.day == first.day) break;
    }
    return AddLocalDays(start, days - 1);
}

std::array<TimeNumber, kAxisNumbers> TimeAxis(const GraphModel& m, int32_t kind) {
    std::array<TimeNumber, kAxisNumbers> numbers;
    const int32_t n = std::min<int32_t>(m.binCount, kMaxBins);
    if (kind == kDayKind) {
        const CivilDate start = LocalDate(m.windowStart);
        for (int32_t i = 0; i < n; ++i) {
            const int day = AddDays(start, i).day;
            const int k = DayNumberSlot(day);
            // A window that runs over a short month can show a day number twice, as February 5 and
            // March 5 do in 31 bins; the first one keeps the number.
            if (k < 0 || numbers[k].set) continue;
            numbers[k] = {true, FormatC("%d", day), i};
        }
        return numbers;
    }
    // An empty window must leave here, because the spacing below would be 0 and is used as a
    // divisor.
    if (n <= 0) return numbers;
    const int32_t every = m.binCount / kAxisNumbers;
    if (kind == kHourKind) {
        // Each bin is an hour after the window's start; its number is the local hour it shows,
        // which a clock change skips or repeats.
        for (int32_t i = 0; i < n; ++i) {
            const int hour = LocalTime(m.windowStart + int64_t{i} * 3600).tm_hour;
            const int32_t k = hour / every;
            if (hour % every != 0 || k >= kAxisNumbers || numbers[k].set) continue;
            numbers[k] = {true, FormatC("%d", hour), i};
        }
        return numbers;
    }
    // Minutes and seconds number their slots from left to right, not by value. With a first unit
    // of 37 and a spacing of 10, bin 3 is unit 40 in slot 0, and bin 23 is unit 60, written as 0,
    // in slot 2.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t u = m.firstUnit + i;
        if (u % every != 0) continue;
        const int32_t k = i / every;
        if (k < kAxisNumbers) numbers[k] = {true, FormatC("%d", u % m.binCount), i};
    }
    return numbers;
}

// Steps by the leading digit's place value, so the result has one significant digit when the
// minimum has. From 1000, a target of 23500 passes 2000 to 9000, 10000 and 20000 and ends at
// 30000.
int64_t AxisMaximumFor(int64_t target, int64_t minimum) {
    int64_t axis = minimum;
    while (axis < target) {
        if (axis >= 1000000000) {
            axis *= 10;
            continue;
        }
        int64_t step = 1;
        while (step * 10 <= axis) step *= 10;
        axis += step;
    }
    return axis;
}

std::array<std::string, kAxisNumbers> ValueAxisNumbers(PlotMode mode, int64_t axisMaximum) {
    const AxisTextRow& row = AxisTextOf(mode, axisMaximum);
    std::array<std::string, kAxisNumbers> texts;
    for (int i = 0; i < kAxisNumbers; ++i) {
        // The largest factor is 5, so a maximum at the target cap gives 5e18, which still fits in
        // 64 bits.
        const int64_t product = i * axisMaximum;
        texts[i] = row.fraction ? FormatC("%.1f", static_cast<double>(product) / static_cast<double>(row.divisor))
                                : FormatC("%lld", static_cast<long long>(product / row.divisor));
    }
    return texts;
}

std::string ValueUnitCaption(PlotMode mode, int64_t axisMaximum) {
    // Uses the same row lookup as the numbers; both need the same mode and maximum or the unit
    // would not fit them.
    const AxisTextRow& row = AxisTextOf(mode, axisMaximum);
    if (row.unitString != 0) return std::string("[") + LoadString(row.unitString) + "]";
    return mode == PlotMode::Power ? row.powerCaption : row.energyCaption;
}

// Example: an area at 10, 600 wide with 60 bins, puts a 20 wide number for bin 3 at 10 + 30 - 20 /
// 4 = 35. Without bins the number stays near the area's left edge.
int NumberLeft(int areaLeft, int areaWidth, int32_t binCount, int32_t bin, int numberWidth) {
    const double binWidth = binCount != 0 ? static_cast<double>(areaWidth) / binCount : 0.0;
    return static_cast<int>(areaLeft + bin * binWidth - numberWidth / 4);
}

GraphView RefreshGraph(GraphModel& m, int32_t kind, int reload, const CTessun* record, const ScaleInput& scale) {
    GraphView view;
    // Must be read before the rebuild, which replaces the latest start.
    const int64_t oldLatest = m.latestStart;
    const KindRow* row = RowOf(kind);
    if (record) {
        view.windowRebuilt = true;
        if (row)
            RebuildWindow(m, *row, kind, reload, oldLatest, *record, view);
        else
            ClearWindow(m, view);
    }

    view.timeNumbers = TimeAxis(m, kind);
    // Marks the numbers as set but empty, so old texts are cleared without moving their controls.
    if (record && !row)
        for (TimeNumber& number : view.timeNumbers) number = {true, "", -1};

    const BinStats stats = StatsOf(m);
    const ScaleRow& scaleRow = ScaleOf(scale.mode);
    m.valueFactor = scaleRow.factor(row ? row->valueFactor : 0.0, scale);
    // The cumulative curve ends at the sum, so the sum is its highest point.
    const double basis = static_cast<double>(scale.cumulative ? stats.sum : stats.max);
    // Adding 1 before the cut to an integer keeps the axis above the highest value below the cap:
    // an energy peak of 1000 gives target 1001 and axis 2000. The clamp comes before the
    // conversion because a double beyond the 64-bit range cannot be converted.
    double target = basis * m.valueFactor + 1.0;
    target = std::clamp(target, static_cast<double>(scaleRow.minimum), kTargetCap);
    m.axisMaximum = std::max(AxisMaximumFor(static_cast<int64_t>(target), scaleRow.minimum), scaleRow.floor);

    view.valueNumbers = ValueAxisNumbers(scale.mode, m.axisMaximum);
    m.yUnitCaption = ValueUnitCaption(scale.mode, m.axisMaximum);
    return view;
}

int32_t ScrollPage(const GraphModel& m, int32_t kind, bool left) {
    if (kind == kHourKind) return 1;  // one day
    if (kind != kDayKind) return m.binCount;
    const CivilDate start = LocalDate(m.windowStart);
    std::array<bool, 32> seen{};
    // Counts days until the start's day number returns. If the neighbouring month lacks it, a
    // repeated day number ends the search and the window lands on that month's last day: right
    // from January 31 in a common year, March 1 repeats day 1 at step 29, giving 28 and February
    // 28.
    for (int32_t k = 1; k <= 31; ++k) {
        const int day = AddDays(start, left ? -k : k).day;
        if (day == start.day) return k;
        if (seen[day]) return left ? k : k - 1;
        seen[day] = true;
    }
    return m.binCount;
}

// Line and page requests stop at 0 and at last; a thumb position is passed on as given.
int32_t ScrollTarget(ScrollCode code, int32_t position, int32_t last, int32_t page, int32_t lineStep, int32_t thumb) {
    switch (code) {
    case ScrollCode::LineLeft: return std::max(0, position - lineStep);
    case ScrollCode::LineRight: return std::min(position + lineStep, last);
    case ScrollCode::PageLeft: return std::max(0, position - page);
    case ScrollCode::PageRight: return std::min(position + page, last);
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: return thumb;
    case ScrollCode::LeftEnd: return 0;
    case ScrollCode::RightEnd: return last;
    case ScrollCode::EndScroll: return position;
    }
    return position;
}

// Changes the start alone. The refresh that follows must not ask for a reload, which would put the
// window back on the newest data.
void MoveWindowTo(GraphModel& m, int32_t kind, int32_t position) {
    const KindRow* row = RowOf(kind);
    if (!row) return;
    m.windowStart = ScrollsByDays(kind) ? AddLocalDays(m.earliestStart, position)
                                        : m.earliestStart + position * row->unitSeconds;
}

}  // namespace tessun
