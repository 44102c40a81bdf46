// Tray menu: the pages, the bridge settings, the version dialog and exit.
#include "resources/dialog_table.h"
#include "resources/string_ids.h"

namespace tessun {
namespace {
constexpr MenuRow kItems[] = {
    {32778, kStringMenuRealTime},    {32779, kStringMenuHourGraph},      {32780, kStringMenuDayGraph},
    {32781, kStringMenuMonthGraph},  {32782, kStringMenuSettings},       {32784, kStringMenuBridgeSettings},
    {32783, kStringMenuFileDisplay}, {57664, kStringMenuAbout},          {0, 0},
    {57665, kStringMenuExit},
};
}  // namespace

const MenuTemplate kMenu128{128, "Tessun", kItems};

}  // namespace tessun
