// Template 133: the real-time page.
#include "resources/dialog_table.h"

namespace tessun {

namespace {

// Lays out the real-time page: seven owner-drawn boxes in a left column, a larger owner-drawn area
// beside them, and the labels of its two axes. The label positions are tied to that area, so
// moving or resizing it means moving them too. Each 20 on the vertical axis is 25 units, from y
// 155 for 0 up to 30 for 100, and each 10 on the horizontal axis is 27 units, from x 97 to 232.
constexpr ControlRow kControls[] = {
    {1022, ControlKind::OwnerDrawn, "", 3, 6, 72, 26, CsNone},
    {1024, ControlKind::OwnerDrawn, "", 3, 36, 72, 26, CsNone},
    {1026, ControlKind::OwnerDrawn, "", 3, 66, 72, 26, CsNone},
    {1028, ControlKind::OwnerDrawn, "", 3, 96, 72, 26, CsNone},
    {1032, ControlKind::OwnerDrawn, "", 3, 126, 72, 26, CsNone},
    {1030, ControlKind::OwnerDrawn, "", 3, 156, 72, 26, CsNone},
    {1034, ControlKind::OwnerDrawn, "", 3, 186, 72, 26, CsNone},
    {160, ControlKind::OwnerDrawn, "", 102, 33, 159, 129, CsNone},
    {1020, ControlKind::Label, "[kWh]", 78, 15, 25, 8, CsAlignRight},
    {1072, ControlKind::Label, "0", 79, 155, 20, 8, CsVCenter},
    {1073, ControlKind::Label, "20", 79, 130, 20, 8, CsVCenter},
    {1074, ControlKind::Label, "40", 79, 105, 20, 8, CsVCenter},
    {1075, ControlKind::Label, "60", 79, 80, 20, 8, CsVCenter},
    {1076, ControlKind::Label, "80", 79, 55, 20, 8, CsVCenter},
    {1077, ControlKind::Label, "100", 79, 30, 20, 8, CsVCenter},
    {1080, ControlKind::Label, "0", 97, 164, 8, 8, CsAlignCenter},
    {1081, ControlKind::Label, "10", 124, 164, 8, 8, CsAlignCenter},
    {1082, ControlKind::Label, "20", 151, 164, 8, 8, CsAlignCenter},
    {1083, ControlKind::Label, "30", 178, 164, 8, 8, CsAlignCenter},
    {1084, ControlKind::Label, "40", 205, 164, 8, 8, CsAlignCenter},
    {1085, ControlKind::Label, "50", 232, 164, 8, 8, CsAlignCenter},
    {1021, ControlKind::Label, "[秒]", 239, 179, 23, 8, CsAlignRight},
    {1036, ControlKind::Label, "2014/01/31 12:00", 104, 179, 130, 8, CsAlignCenter},
    {1040, ControlKind::HScrollBar, "", 102, 192, 159, 11, CsHidden},
};

}  // namespace

// The scroll bar starts hidden; it lies at y 192 to 203, inside the height of 220.
const DialogTemplate kTemplate133 = {
    133, "", "MS Shell Dlg", 9, 270, 220, DsChild, kControls,
};

}  // namespace tessun
