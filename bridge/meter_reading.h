// What the bridge publishes of one meter: the record's latest readings in whole units, and the
// charge and CO2 of its energy counter at the settings' price and factor.
#pragma once

#include <cstdint>
#include <string>

#include "meterlink/tessun.h"

namespace tessun {

struct MeterReading {
    double powerW = 0.0;
    double voltageV = 0.0;
    double currentA = 0.0;
    double energyKWh = 0.0;
    double chargeYen = 0.0;
    double co2Kg = 0.0;
    bool measuring = false;  // false: power, voltage and current are unknown, not 0
    std::string time;  // the newest real-time sample's meter time stamp; empty without one
    // The measurement's start as the meter holds it (an erase sets a new one): the cycle that
    // energy, charge and CO2 count from; empty while the meter holds none.
    std::string lastReset;
};

// price: whole yen per kWh; factor: whole grams of CO2 per kWh.
MeterReading ReadingOf(const CTessun& meter, uint32_t price, uint32_t factor);

}  // namespace tessun
