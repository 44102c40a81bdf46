// Template 146: the bridge settings, the MQTT broker the meters are published to.
#include "resources/dialog_table.h"

namespace tessun {
namespace {
// Lays out the bridge settings that CBridgeDlg fills, reads and stores by id. The ids must agree
// with the Control enum in settings/bridge_dlg.h, and each kind must fit the widget class that
// dialog casts to. Rows 1210 and 1211 start empty and get their texts at run time: the link state
// and the outcome of storing a password. The password edit is a plain one here; the dialog's
// constructor turns on its masking.
constexpr ControlRow kRows[] = {
    {-1, ControlKind::GroupBox, "MQTTブローカー", 7, 5, 226, 140, CsNone},
    {-1, ControlKind::Label, "ホスト", 14, 20, 66, 8, CsNone},
    {1201, ControlKind::Edit, "", 82, 17, 144, 13, CsBorder},
    {-1, ControlKind::Label, "ポート", 14, 36, 66, 8, CsNone},
    {1202, ControlKind::Edit, "", 82, 33, 40, 13, CsDigits | CsAlignRight | CsBorder},
    {-1, ControlKind::Label, "ユーザー名", 14, 52, 66, 8, CsNone},
    {1203, ControlKind::Edit, "", 82, 49, 144, 13, CsBorder},
    {-1, ControlKind::Label, "パスワード", 14, 68, 66, 8, CsNone},
    {1204, ControlKind::Edit, "", 82, 65, 144, 13, CsBorder},
    {1205, ControlKind::CheckBox, "TLSで接続する", 82, 82, 144, 10, CsNone},
    {-1, ControlKind::Label, "CA証明書ファイル", 14, 99, 66, 8, CsNone},
    {1206, ControlKind::Edit, "", 82, 96, 144, 13, CsBorder},
    {-1, ControlKind::Label, "トピックの接頭辞", 14, 115, 66, 8, CsNone},
    {1207, ControlKind::Edit, "", 82, 112, 144, 13, CsBorder},
    {1208, ControlKind::CheckBox, "Home Assistantの自動検出", 82, 129, 144, 10, CsNone},
    {1209, ControlKind::CheckBox, "起動時に前回接続していたTessunに接続する", 12, 151, 221, 10, CsNone},
    {-1, ControlKind::Label, "状態", 12, 167, 30, 8, CsNone},
    {1210, ControlKind::Label, "", 44, 167, 189, 8, CsNone},
    {1211, ControlKind::Label, "", 12, 179, 221, 18, CsNone},
    {1, ControlKind::PushButton, "適用", 129, 201, 50, 14, CsDefault},
    {2, ControlKind::PushButton, "閉じる", 183, 201, 50, 14, CsNone},
};
}  // namespace

// The lowest controls, the two buttons, end at 201 + 14 = 215 of 222.
const DialogTemplate kTemplate146{146, "ブローカー設定", "MS UI Gothic", 9, 240, 222, DsCaption | DsCentred, kRows};

}  // namespace tessun
