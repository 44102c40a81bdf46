// What the device list and the buttons beside it show, computed from the meter records.
#pragma once

#include <string>

#include "meterlink/meters.h"
#include "resources/string_ids.h"

namespace tessun {

// A firmware update runs on the meter (the bits that start, erase and finish it).
bool UpdateInProgress(const CTessun& meter);
// The state column's string id.
int StateTextId(const CTessun& meter);
// The power column: watts with two, one or no decimals by size, "-" unless measuring.
std::string PowerText(const CTessun& meter);
// A power in milliwatts as the power column shows it while measuring.
std::string WattsText(int32_t milliwatts);

// What a row of the device list shows: the name, the state column's string id and the power,
// and in its tooltip also the address.
struct RowCells {
    uint64_t address = 0;
    std::string name;
    int stateId = 0;
    std::string power;
    friend bool operator==(const RowCells&, const RowCells&) = default;
};
RowCells CellsOf(const CTessun& meter);

struct ButtonStates {
    bool search = false;
    bool start = false;
    bool connect = false;
    int startCaption = 0;    // string id; 0 keeps the caption
    int connectCaption = 0;  // string id; 0 keeps the caption
};

// allowed is false while a firmware update is in progress on any listed meter.
ButtonStates ComputeButtons(const MeterSet& meters, bool allowed);

}  // namespace tessun
