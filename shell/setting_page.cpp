/*
 * Fills the page with the application's background through its palette; UpdatePage does nothing,
 * whatever reload it is given.
 */
#include "setting_page.h"

#include "app_colors.h"

namespace tessun {

SettingPage::SettingPage(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kAppBackground);
    setPalette(colours);
}

void SettingPage::UpdatePage(int) {}

}  // namespace tessun
