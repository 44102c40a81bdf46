// The unit price and CO2 factor that charge and CO2 are computed with, as the settings hold them.
#pragma once

#include <cstdint>

#include "meterlink/ports.h"
#include "meterlink/settings_keys.h"

namespace tessun {

inline constexpr uint32_t kDefaultPrice = 25;  // yen per kWh
inline constexpr uint32_t kDefaultCo2 = 550;   // grams per kWh

struct Tariff {
    uint32_t price = kDefaultPrice;
    uint32_t co2 = kDefaultCo2;
};

// Read afresh at every use; the defaults without a store.
Tariff ReadTariff(ProfileStore* store);

// The reading the pages compute with: read from the store once, and again only after
// TariffChanged, which the settings page calls when it has written either number.
Tariff CachedTariff(ProfileStore* store);
void TariffChanged(ProfileStore* store);

}  // namespace tessun
