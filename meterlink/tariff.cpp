#include "tariff.h"

namespace tessun {

Tariff ReadTariff(ProfileStore* store) {
    if (!store) return {};
    return {store->GetProfileInt(kTariffSection, kPriceValue, kDefaultPrice),
            store->GetProfileInt(kTariffSection, kCo2Value, kDefaultCo2)};
}

}  // namespace tessun
