// The texts of the real-time panel: numbers with their thresholds and units.
#pragma once

#include <cstdint>
#include <string>

namespace tessun {

// p in milliwatts: "%.2fW" below 10000, "%.1fW" below 100000, else whole watts.
std::string PowerText(int32_t milliwatts);
std::string VoltageText(double volts);
// E in milliwatt-hours, from "%.2fWh" up to whole kWh; also the total of the graph captions.
std::string EnergyText(uint64_t milliwattHours);
// The charge of E at a unit price in whole yen per kWh, in sen below 100 sen, else in yen.
std::string ChargeText(uint32_t price, uint64_t milliwattHours);
// The CO2 of E at a factor in whole grams per kWh.
std::string Co2Text(uint32_t factor, uint64_t milliwattHours);
// x in thousandths of the unit, shown with the prefix m, none or k.
std::string PrefixedText(double thousandths, const std::string& unit);
// Whole days, hours and minutes of s seconds; seconds are never shown.
std::string ElapsedText(int64_t seconds);

// Truncates toward zero into the signed 32-bit range, saturating outside it (NaN gives 0).
int32_t TruncToInt32(double x);

}  // namespace tessun
