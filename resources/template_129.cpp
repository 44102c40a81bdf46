// Template 129: a history graph page (1-hour, 1-day, 1-month and file display).
#include "resources/dialog_table.h"

namespace tessun {

namespace {

// Row order matters for the radio buttons: CsGroup on 1105 opens the quantity choice and on 1108
// the mode choice, so a button moved across 1108 changes groups. The scale labels are evenly
// spaced, 25 units apart upwards (160, 135, ... 35) and 37 across (27, 64, ... 212), and have to
// move together with the drawn area 160. That area spans x 27 to 256, and the scroll bar below has
// the same extent.
constexpr ControlRow kControls[] = {
    {1105, ControlKind::RadioButton, "消費電力量", 41, 5, 50, 10, CsGroup},
    {1106, ControlKind::RadioButton, "電気料金", 93, 5, 50, 10, CsNone},
    {1107, ControlKind::RadioButton, "CO2排出量", 145, 5, 50, 10, CsNone},
    {1108, ControlKind::RadioButton, "時間毎モード", 41, 24, 53, 10, CsGroup},
    {1109, ControlKind::RadioButton, "累積モード", 145, 24, 46, 10, CsNone},
    {-1, ControlKind::Frame, "", 33, 4, 169, 14, CsNone},
    {-1, ControlKind::Frame, "", 33, 22, 169, 14, CsNone},
    {1011, ControlKind::PushButton, "ファイル保存", 207, 4, 50, 14, CsNone},
    {1020, ControlKind::Label, "[kWh]", 4, 24, 25, 8, CsAlignCenter},
    {160, ControlKind::OwnerDrawn, "", 27, 40, 229, 129, CsNone},
    {1072, ControlKind::Label, "0", 4, 160, 20, 8, CsVCenter},
    {1073, ControlKind::Label, "20", 4, 135, 20, 8, CsVCenter},
    {1074, ControlKind::Label, "40", 4, 110, 20, 8, CsVCenter},
    {1075, ControlKind::Label, "60", 4, 85, 20, 8, CsVCenter},
    {1076, ControlKind::Label, "80", 4, 60, 20, 8, CsVCenter},
    {1077, ControlKind::Label, "100", 4, 35, 20, 8, CsVCenter},
    {1080, ControlKind::Label, "0", 27, 171, 8, 8, CsAlignCenter},
    {1081, ControlKind::Label, "10", 64, 171, 8, 8, CsAlignCenter},
    {1082, ControlKind::Label, "20", 101, 171, 8, 8, CsAlignCenter},
    {1083, ControlKind::Label, "30", 138, 171, 8, 8, CsAlignCenter},
    {1084, ControlKind::Label, "40", 175, 171, 8, 8, CsAlignCenter},
    {1085, ControlKind::Label, "50", 212, 171, 8, 8, CsAlignCenter},
    {1102, ControlKind::Label, "計測データ取得中...", 27, 182, 65, 8, CsNone},
    {1101, ControlKind::ProgressBar, "", 105, 182, 151, 8, CsNone},
    {1036, ControlKind::Label, "2014/01/31 12:00", 68, 192, 146, 8, CsAlignCenter},
    {1021, ControlKind::Label, "[時]", 242, 192, 15, 8, CsNone},
    {1040, ControlKind::HScrollBar, "", 27, 204, 229, 11, CsHidden},
};

}  // namespace

// The header's extern declaration gives this const external linkage; without the include it would
// be local to this source. The span takes its length from kControls, so added rows need no count,
// but they must fit in 270 by 220 units: the present ones reach 257 and 215.
const DialogTemplate kTemplate129 = {
    129, "", "MS Shell Dlg", 9, 270, 220, DsChild, kControls,
};

}  // namespace tessun
