// Template 130: the settings page.
#include "resources/dialog_table.h"

namespace tessun {

namespace {

// Lays out the settings page as rows of id, kind, text, position, size and style, from which
// CSetting's constructor builds widgets through BuildDialog. A row with an id is looked up by that
// number, so the ids must agree with SettingControl in settings/setting.h. Rows with -1 are frames
// and captions that are not looked up. Row 1025 is owner-drawn, and CSetting supplies the widget
// for it.
constexpr ControlRow kControls[] = {
    {-1, ControlKind::GroupBox, "環境設定", 7, 5, 195, 60, CsNone},
    {-1, ControlKind::Label, "電気料金単価", 11, 25, 48, 8, CsNone},
    {1003, ControlKind::Edit, "", 62, 22, 30, 14, CsDigits | CsAlignRight | CsBorder},
    {-1, ControlKind::Label, "円/kWh", 97, 25, 31, 8, CsNone},
    {1116, ControlKind::PushButton, "デフォルト", 143, 22, 50, 14, CsNone},
    {-1, ControlKind::Label, "CO2排出係数", 11, 45, 48, 8, CsNone},
    {1004, ControlKind::Edit, "", 62, 42, 30, 14, CsDigits | CsAlignRight | CsBorder},
    {-1, ControlKind::Label, "g/kWh", 97, 45, 31, 8, CsNone},
    {1117, ControlKind::PushButton, "デフォルト", 143, 42, 50, 14, CsNone},
    {-1, ControlKind::GroupBox, "常駐設定", 7, 68, 195, 31, CsNone},
    {1115, ControlKind::CheckBox, "OS 起動時にTessunも起動する", 12, 82, 121, 10, CsNone},
    {-1, ControlKind::GroupBox, "デバイス設定", 7, 103, 195, 95, CsNone},
    {-1, ControlKind::Label, "識別名", 15, 116, 31, 8, CsNone},
    {1005, ControlKind::Edit, "", 58, 113, 137, 14, CsBorder},
    {1013, ControlKind::PushButton, "画像選択", 13, 135, 50, 14, CsNone},
    {1025, ControlKind::OwnerDrawn, "", 80, 135, 41, 38, CsNone},
    {1119, ControlKind::PushButton, "デフォルト", 13, 159, 50, 14, CsNone},
    {1101, ControlKind::ProgressBar, "", 129, 159, 68, 14, CsBorder | CsHidden},
    {-1, ControlKind::Label, "ファームウェアバージョン", 15, 182, 65, 8, CsNone},
    {1023, ControlKind::Label, "", 89, 182, 32, 8, CsAlignRight},
    {1118, ControlKind::PushButton, "ファーム更新", 145, 179, 50, 14, CsNone},
    {1, ControlKind::PushButton, "適用", 211, 181, 50, 17, CsDefault},
};

}  // namespace

// Controls must end inside 270 by 220: Apply reaches furthest right, at 211 + 50 = 261.
const DialogTemplate kTemplate130 = {
    130, "", "MS Shell Dlg", 9, 270, 220, DsChild, kControls,
};

}  // namespace tessun
