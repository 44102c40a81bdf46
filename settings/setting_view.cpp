/*
 * Turns a meter's record into the state of the settings page's controls, and checks text typed
 * there. ComputeMeterControls combines the results of the smaller functions; they only read the
 * record and keep no state between calls.
 */
#include "settings/setting_view.h"

namespace tessun {

// The offset outranks the flags: they count only once it has reached kFirmwareLength, and finish
// wins over leave when both bits are set.
std::optional<int> ProgressPosition(const CTessun& meter) {
    if (meter.firmwareOffset < kFirmwareLength) return meter.firmwareOffset;
    if (meter.updateFlags & UpdFinish) return kProgressFinishing;
    if (meter.updateFlags & UpdLeave) return kProgressRange;
    return std::nullopt;
}

std::string VersionText(const CTessun& meter) { return meter.mode == 0 ? meter.FirmwareVersionText() : std::string(); }

bool UpdateOffered(const CTessun& meter) {
    return meter.IsConnected() && meter.MeasurementState() == 0 && meter.versionMajor == 1 &&
           meter.versionMinor == 0 && meter.HasFirmwareImage();
}

MeterControls ComputeMeterControls(const CTessun* meter) {
    MeterControls c;
    if (!meter) return c;
    c.selected = true;
    c.pictureEnabled = true;
    c.nameEnabled = meter->IsConnected() && meter->MeasurementState() != -1;
    if (meter->updateFlags & UpdInProgress) {
        c.firmware = {true, false, true, ProgressPosition(*meter)};
    } else if (UpdateOffered(*meter)) {
        c.firmware.buttonShown = true;
        // Update bits other than UpdInProgress leave the button visible but disabled.
        c.firmware.buttonEnabled = meter->updateFlags == 0;
    }
    c.versionText = VersionText(*meter);
    return c;
}

std::optional<uint32_t> ParseEditNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    uint64_t value = 0;
    const qsizetype first = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i].unicode() - u'0');
        // Tested after each digit, so the 64-bit value cannot wrap: 4294967295 passes, 4294967296
        // gives none.
        if (value > UINT32_MAX) return std::nullopt;
    }
    // No digit was read, as with "-5"; text after the digits is ignored, so "12ab" gives 12.
    if (i == first) return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool NameTooLong(const QString& name) { return name.size() > kNameMaxUnits; }

}  // namespace tessun
