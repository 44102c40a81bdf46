// Version dialog.
#include "resources/dialog_table.h"

namespace tessun {
namespace {
// Lays out the version box, in which CAboutDlg looks up rows 1103, 1104 and 1 by id; the first two
// texts stand unless the build names others.
constexpr ControlRow kRows[] = {
    {-1, ControlKind::Label, "Version", 15, 9, 35, 8, CsNone},
    {1103, ControlKind::Label, "1.0", 76, 9, 97, 8, CsNone},
    {1104, ControlKind::Label, "CopyRight", 14, 29, 163, 8, CsNone},
    {1, ControlKind::PushButton, "OK", 70, 65, 50, 14, CsDefault},
};
}  // namespace

const DialogTemplate kTemplate145{145, "バージョン情報", "MS UI Gothic", 10, 191, 90,
                                  DsCaption | DsCentred, kRows};

}  // namespace tessun
