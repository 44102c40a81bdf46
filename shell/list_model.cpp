#include "shell/list_model.h"

#include <cstdio>

namespace tessun {

bool UpdateInProgress(const CTessun& meter) { return (meter.updateFlags & UpdInProgress) != 0; }

int StateTextId(const CTessun& meter) {
    if (!meter.IsConnected()) return kStringDisconnect;
    if (UpdateInProgress(meter)) return kStringUpdating;
    // A meter in update mode runs no program that could measure: also while there is no image to
    // go on with, it is in the middle of a firmware update, not getting its information.
    if (meter.mode == 1) return kStringUpdating;
    if (meter.mode == 0) {
        const int state = meter.MeasurementState();
        if (state == 1) return kStringMeasuring;
        if (state == 0) return kStringStopMeasuring;
    }
    return kStringGettingInfo;
}

std::string PowerText(const CTessun& meter) {
    if (meter.mode != 0 || meter.MeasurementState() != 1) return "-";
    return WattsText(meter.power);
}

std::string WattsText(int32_t milliwatts) {
    char text[32];
    if (milliwatts < 10000)
        std::snprintf(text, sizeof text, "%.2fW", milliwatts / 1000.0);
    else if (milliwatts < 100000)
        std::snprintf(text, sizeof text, "%.1fW", milliwatts / 1000.0);
    else
        std::snprintf(text, sizeof text, "%dW", milliwatts / 1000);
    return text;
}

RowCells CellsOf(const CTessun& meter) {
    return {meter.address, meter.Name(), StateTextId(meter), PowerText(meter)};
}

ButtonStates ComputeButtons(const MeterSet& meters, bool allowed) {
    const bool listed = meters.selectedIndex >= 0 && meters.selectedIndex < meters.meterCount;
    const CTessun* s = listed ? meters.selected : nullptr;
    ButtonStates b;
    b.search = allowed && meters.listReady == 1;
    b.start = allowed && s && s->IsConnected() && s->MeasurementState() != -1;
    // An attempt the user started runs its course; automatic retries can be ended.
    b.connect = allowed && s && (s->reconnect == 0 || s->Retrying());
    if (s) {
        b.startCaption = s->MeasurementState() == 1 ? kStringStopMeasuring : kStringStartMeasuring;
        b.connectCaption = s->IsConnected() || s->Retrying() ? kStringDisconnect : kStringConnect;
    }
    return b;
}

}  // namespace tessun
