#include "tariff.h"

namespace tessun {

Tariff ReadTariff(ProfileStore* store) {
    if (!store) return {};
    return {store->GetProfileInt(kSectionSetting, kKeyPrice, kDefaultPrice),
            store->GetProfileInt(kSectionSetting, kKeyCo2, kDefaultCo2)};
}

}  // namespace tessun
