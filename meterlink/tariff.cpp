/*
 * Reads the price and CO2 factor from the settings store and keeps the cached pair on the store
 * itself, so callers sharing a store share one reading.
 */
#include "meterlink/tariff.h"

namespace tessun {

Tariff ReadTariff(ProfileStore* store) {
    if (!store) return {};
    return {store->GetProfileInt(kSectionSetting, kKeyPrice, kDefaultPrice),
            store->GetProfileInt(kSectionSetting, kKeyCo2, kDefaultCo2)};
}

Tariff CachedTariff(ProfileStore* store) {
    if (!store) return {};
    if (!store->cachedTariff) {
        const Tariff read = ReadTariff(store);
        // Price first, CO2 second: the return below relies on this order.
        store->cachedTariff = {read.price, read.co2};
    }
    return {store->cachedTariff->first, store->cachedTariff->second};
}

void TariffChanged(ProfileStore* store) {
    // Only empties the cache; the next CachedTariff call reads again.
    if (store) store->cachedTariff.reset();
}

}  // namespace tessun
