// Start notice shown before a measurement is started.
#include "resources/dialog_table.h"

namespace tessun {
namespace {
// Lays out a notice that measuring goes on after the application is closed, with check box 1100 to
// stop showing the message and a default OK button with id 1.
constexpr ControlRow kRows[] = {
    {-1, ControlKind::Label,
     "一度、計測を開始すれば、計測を中止するか、本製品の電源をOFFにするまでは、アプリケーションを終了しても計測しデータを保存することができます。\n"
     "保存されたデータはアプリケーションを起動したときグラフ表示に反映されます。",
     11, 13, 245, 35, CsNone},
    {1100, ControlKind::CheckBox, "次回からこのメッセージは表示しません。", 63, 56, 139, 10, CsNone},
    {1, ControlKind::PushButton, "OK", 108, 76, 50, 14, CsDefault},
};
}  // namespace

const DialogTemplate kTemplate144{144, "Velmor Tessun", "MS Shell Dlg", 8, 264, 106, DsCaption, kRows};

}  // namespace tessun
