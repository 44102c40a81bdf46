/*
 * Formats panel readings by walking threshold tables: each public function scales its reading to
 * the unit its table expects, and FormatByRows picks the row that sets decimals, divisor and
 * prefix. Elapsed time and voltage bypass the tables. Rows must stay in ascending order of limit,
 * because the first match wins.
 */
#include "views/value_formats.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "views/c_format.h"
#include "resources/string_table.h"

namespace tessun {

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// One threshold of a number format: the first row whose limit the compared number is
// below gives the format, applied to value / divisor as a double or as a truncated integer
// (which equals the integer division for the whole numbers these rows see).
struct FormatRow {
    double below;
    const char* format;  // takes the number, then the unit text (when it names one)
    double divisor;
    bool integer;
};

template <size_t N>
std::string FormatByRows(const FormatRow (&rows)[N], double compared, double value, const char* unit) {
    for (const FormatRow& row : rows) {
        if (!(compared < row.below)) continue;
        if (row.integer) return FormatC(row.format, TruncToInt32(value / row.divisor), unit);
        return FormatC(row.format, value / row.divisor, unit);
    }
    // Reached only when no row matches, which with a final kNoLimit row means the compared number
    // is NaN or infinity.
    return {};
}

// Limits are tested before rounding, so 9999 mW still takes the first row and prints as 10.00W,
// while 10000 mW prints as 10.0W.
constexpr FormatRow kPowerRows[] = {
    {10000, "%.2fW", 1000.0, false},
    {100000, "%.1fW", 1000.0, false},
    {kNoLimit, "%dW", 1000.0, true},
};

constexpr FormatRow kEnergyRows[] = {
    {10000, "%.2fWh", 1000.0, false},
    {100000, "%.1fWh", 1000.0, false},
    {1000000, "%dWh", 1000.0, true},
    {10000000, "%.2fkWh", 1000000.0, false},
    {100000000, "%.1fkWh", 1000000.0, false},
    {kNoLimit, "%dkWh", 1000000.0, true},
};

// Limits are in sen; from 100 upward the divisor turns sen into yen, which must agree with the
// unit chosen in ChargeText.
constexpr FormatRow kChargeRows[] = {
    {10, "%.2f%s", 1.0, false},
    {100, "%.1f%s", 1.0, false},
    {1000, "%.2f%s", 100.0, false},
    {10000, "%.1f%s", 100.0, false},
    {kNoLimit, "%d%s", 100.0, true},
};

constexpr FormatRow kPrefixedRows[] = {
    {10, "%.2fm%s", 1.0, false},
    {100, "%.1fm%s", 1.0, false},
    {1000, "%dm%s", 1.0, true},
    {10000, "%.2f%s", 1000.0, false},
    {100000, "%.1f%s", 1000.0, false},
    {1000000, "%d%s", 1000.0, true},
    {10000000, "%.2fk%s", 1000000.0, false},
    {100000000, "%.1fk%s", 1000000.0, false},
    {kNoLimit, "%dk%s", 1000000.0, true},
};

}  // namespace

int32_t TruncToInt32(double x) {
    // NaN fails both range tests below, and casting it or an out-of-range double to an integer is
    // undefined, so all three checks come before the cast.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

std::string PowerText(int32_t milliwatts) { return FormatByRows(kPowerRows, milliwatts, milliwatts, ""); }

std::string VoltageText(double volts) { return FormatC("%.1fV", volts); }

std::string EnergyText(uint64_t milliwattHours) {
    const double e = static_cast<double>(milliwattHours);
    return FormatByRows(kEnergyRows, e, e, "");
}

std::string ChargeText(uint32_t price, uint64_t milliwattHours) {
    // Yen per kWh times mWh, divided by 10000, gives sen: 30 yen and 1500000 mWh make 4500 sen,
    // shown as 45.0 with the yen string.
    const double c = static_cast<double>(uint64_t{price} * milliwattHours) / 10000.0;
    return FormatByRows(kChargeRows, c, c, LoadString(c < 100 ? kStringSen : kStringYen));
}

std::string Co2Text(uint32_t factor, uint64_t milliwattHours) {
    // Grams per kWh times mWh, divided by 1000, gives milligrams: factor 500 and 1500000 mWh make
    // 750000, shown as 750g.
    const double milligrams = static_cast<double>(uint64_t{factor} * milliwattHours) / 1000.0;
    return PrefixedText(milligrams, "g");
}

std::string PrefixedText(double thousandths, const std::string& unit) {
    // Only the row choice uses the saturated integer, so even an infinite or NaN reading finds a
    // row; the number printed comes from the untruncated value.
    const int32_t b = TruncToInt32(thousandths);
    return FormatByRows(kPrefixedRows, b, thousandths, unit.c_str());
}

std::string ElapsedText(int64_t seconds) {
    std::string text;
    // Larger parts appear only once reached: 90000 seconds gives 1 day, 01 hours and 00 minutes,
    // while 59 seconds gives just 00 minutes.
    if (seconds / 3600 >= 24) text += FormatC("%lld", static_cast<long long>(seconds / 86400)) + LoadString(kStringDay);
    if (seconds / 60 >= 60) text += FormatC("%02d", static_cast<int>((seconds / 3600) % 24)) + LoadString(kStringHours);
    text += FormatC("%02d", static_cast<int>((seconds / 60) % 60)) + LoadString(kStringMinute);
    return text;
}

}  // namespace tessun
