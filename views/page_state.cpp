/*
 * Turns a meter's current state into what a page displays: caption string ids, the seven panel
 * texts, and a choice between fetch progress and a usable file button. Nothing is kept between
 * calls, so each result depends only on the arguments and the meter's state, and a null meter is
 * accepted.
 */
#include "views/page_state.h"

#include "resources/string_table.h"
#include "meterlink/tessun.h"
#include "views/value_formats.h"

namespace tessun {

namespace {

struct CaptionRow {
    int controlId;
    int captionString;
};

constexpr CaptionRow kCaptions[] = {
    {1022, kStringPower},  {1024, kStringVoltage}, {1026, kStringCurrent},     {1028, kStringEnergy},
    {1030, kStringCharge}, {1032, kStringCo2},     {1034, kStringElapsedTime},
};

// The box texts while no readings are shown, in kPanelBoxes order; 0 strings are literal.
struct UnitRow {
    const char* text;
    int stringId;
};

constexpr UnitRow kUnitTexts[] = {{"W", 0}, {"V", 0}, {"A", 0}, {"Wh", 0}, {"", kStringYen}, {"g", 0}, {"", 0}};

// The ring progress and count of each history kind.
struct ProgressRow {
    int32_t kind;
    int32_t CTessun::*progress;
    int32_t (CTessun::*count)() const;
};

// Member pointers let one loop in FetchStateOf read the ring that matches the kind; a kind without
// a row leaves both numbers at 0.
constexpr ProgressRow kProgress[] = {
    {1, &CTessun::minuteProgress, &CTessun::MinuteRingCount},
    {2, &CTessun::hourProgress, &CTessun::HourRingCount},
    {3, &CTessun::dayProgress, &CTessun::DayRingCount},
};

}  // namespace

int PanelCaptionString(int controlId) {
    for (const CaptionRow& row : kCaptions)
        if (row.controlId == controlId) return row.captionString;
    return 0;
}

std::array<std::string, 7> PanelTexts(const CTessun* meter, uint32_t price, uint32_t co2) {
    std::array<std::string, 7> texts;
    if (!meter || !meter->IsConnected() || meter->MeasurementState() != 1) {
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = kUnitTexts[i].stringId ? LoadString(kUnitTexts[i].stringId) : kUnitTexts[i].text;
        return texts;
    }
    // Read once so that the energy, charge and CO2 boxes are all worked out from the same amount.
    const uint64_t energy = meter->EnergyMilliwattHours();
    texts[0] = PowerText(meter->power);
    texts[1] = VoltageText(meter->voltage);
    texts[2] = PrefixedText(meter->current, "A");
    texts[3] = EnergyText(energy);
    texts[4] = ChargeText(price, energy);
    texts[5] = Co2Text(co2, energy);
    texts[6] = ElapsedText(meter->ElapsedSinceStart());
    return texts;
}

FetchView FetchStateOf(int32_t kind, int32_t fileDisplay, const CTessun* meter) {
    int32_t done = 0;
    int32_t total = 0;
    if (meter && !fileDisplay) {
        for (const ProgressRow& row : kProgress) {
            if (row.kind != kind) continue;
            done = meter->*row.progress;
            total = (meter->*row.count)();
        }
    }
    FetchView view;
    // One short of the total already counts as finished: with a total of 60, done 58 shows
    // progress, while done 59 falls through and enables the button.
    if (total != 0 && done + 1 < total && meter && !fileDisplay && meter->IsConnected()) {
        view.progressShown = true;
        view.range = total;
        view.position = done;
        return view;
    }
    // Also reached when the meter disconnects partway, where any nonzero progress of a nonempty
    // ring enables the button.
    view.buttonEnabled = fileDisplay == 1 || (total != 0 && done != 0);
    return view;
}

}  // namespace tessun
