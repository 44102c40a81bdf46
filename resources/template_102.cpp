// Main window: device list on the left, tab pages on the right.
#include "resources/dialog_table.h"

namespace tessun {
namespace {
constexpr ControlRow kRows[] = {
    {-1, ControlKind::Label, "デバイス一覧", 9, 10, 49, 8, CsNone},
    {1012, ControlKind::PushButton, "検索", 90, 7, 50, 14, CsNone},
    {1030, ControlKind::ListView, "", 7, 26, 145, 195, CsBorder},
    {1015, ControlKind::PushButton, "接続", 7, 228, 50, 14, CsNone},
    {1014, ControlKind::PushButton, "計測開始", 102, 228, 50, 14, CsNone},
    {1001, ControlKind::TabControl, "", 159, 6, 280, 236, CsNone},
};
}  // namespace

const DialogTemplate kTemplate102{102, "Velmor Tessun", "MS Shell Dlg", 9, 447, 250,
                                  DsCaption | DsCentred | DsMinimise, kRows};

}  // namespace tessun
