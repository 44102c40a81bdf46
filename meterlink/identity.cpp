// A meter's identity: address and firmware version texts, stored and default name, per-meter files.
#include <cstdio>

#include "meterlink/settings_keys.h"
#include "meterlink/tessun.h"

namespace tessun {

namespace {
constexpr const char* kDefaultNamePrefix = "QUORVINE1";
}  // namespace

// Twelve upper-case hex digits, high byte first, and the terminator fill the 13 chars: address
// 0x1A2B gives 000000001A2B. The same text is the store section and the data file name, so another
// format would lose the names and files kept under the old one.
std::string CTessun::AddressText() const {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

std::string CTessun::FirmwareVersionText() const {
    // A negative half means there is no version to show. Both halves print in hex, so 1 and 16
    // give 01.10.
    if (versionMajor < 0 || versionMinor < 0) return {};
    char text[24];
    std::snprintf(text, sizeof text, "%02X.%02X", static_cast<unsigned>(versionMajor),
                  static_cast<unsigned>(versionMinor));
    return text;
}

std::string CTessun::Name() const {
    // An empty stored name counts as none, as does a missing store.
    const std::string stored = ports && ports->store ? ports->store->GetProfileString(AddressText(), kKeyDeviceName, "") : "";
    return stored.empty() ? std::string(kDefaultNamePrefix) + "(" + AddressText() + ")" : stored;
}

void CTessun::SetName(const std::string& text) {
    if (ports && ports->store) ports->store->WriteProfileString(AddressText(), kKeyDeviceName, text);
    requestFlags |= ReqWriteName | ReqReadName;
}

int CTessun::DataPath(const char* extension, std::string* path) const {
    // On a 0 return the path is left untouched; a null path only asks whether the folder can be
    // had.
    if (!ports || !ports->folders || !ports->folders->EnsureDataFolder()) return 0;
    if (!path) return 1;
    *path = ports->folders->DataFolder() + "/" + AddressText();
    if (extension && *extension) *path += std::string(".") + extension;
    return 1;
}

}  // namespace tessun
