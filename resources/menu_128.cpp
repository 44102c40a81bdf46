// Tray menu: the pages, the bridge settings, the version dialog and exit.
#include "dialog_table.h"

namespace tessun {
namespace {
constexpr MenuRow kItems[] = {
    {32778, 32778}, {32779, 32779}, {32780, 32780}, {32781, 32781}, {32782, 32782},
    {32784, 32784}, {32783, 32783}, {57664, 57664}, {0, 0},         {57665, 57665},
};
}  // namespace

const MenuTemplate kMenu128{128, "Tessun", kItems};

}  // namespace tessun
