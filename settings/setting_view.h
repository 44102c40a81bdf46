// What the settings page shows for the selected meter, computed from its record.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "meterlink/tessun.h"

namespace tessun {

// The firmware-update progress bar: 0 .. kProgressRange.
inline constexpr int kProgressRange = 27172;
inline constexpr int kProgressFinishing = 24454;
inline constexpr int kNameMaxUnits = 40;  // UTF-16 units a name may have

struct FirmwareControls {
    bool buttonShown = false;
    bool buttonEnabled = false;
    bool progressShown = false;
    std::optional<int> position;  // none: the bar keeps its position
};

struct MeterControls {
    bool selected = false;
    bool nameEnabled = false;
    bool pictureEnabled = false;  // button 1013
    FirmwareControls firmware;
    std::string versionText;
};

// The bar's position during an update: the offset while pieces go out, then the finish and
// leave steps; none when the update is at neither.
std::optional<int> ProgressPosition(const CTessun& meter);
// The firmware version text in normal mode, empty in update mode.
std::string VersionText(const CTessun& meter);
// Whether the meter qualifies for the update button: connected, stopped, at 01.00, and the
// program has an image for it.
bool UpdateOffered(const CTessun& meter);
// meter: the selected meter, or null.
MeterControls ComputeMeterControls(const CTessun* meter);

// The number an edit holds as the data exchange reads it: leading blanks skipped, then
// decimal digits; none when there are none or the value does not fit 32 bits.
std::optional<uint32_t> ParseEditNumber(const QString& text);
bool NameTooLong(const QString& name);

}  // namespace tessun
