// What the pages show beside the graph: the real-time panel's texts and the history
// pages' fetch progress and file button.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessun {

class CTessun;

// The seven boxes of the real-time panel, in this order.
inline constexpr std::array<int, 7> kPanelBoxes = {1022, 1024, 1026, 1028, 1030, 1032, 1034};
// The caption string of a box; 0 for any other control.
int PanelCaptionString(int controlId);

// The texts of the boxes (in kPanelBoxes order): readings while the meter is connected
// and measuring, else the unit texts.
std::array<std::string, 7> PanelTexts(const CTessun* meter, uint32_t price, uint32_t co2);

struct FetchView {
    bool progressShown = false;
    int32_t range = 0;  // 0 .. range
    int32_t position = 0;
    bool buttonEnabled = false;
};

// The fetch progress and the file button of a history page of this kind; meter is the
// selected meter (null on the file-display page or with none selected).
FetchView FetchStateOf(int32_t kind, int32_t fileDisplay, const CTessun* meter);

}  // namespace tessun
