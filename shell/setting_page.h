// The settings page's place among the tabs: its template background until the page itself
// is built.
#pragma once

#include <QWidget>

namespace tessun {

class SettingPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingPage(QWidget* parent = nullptr);
    void UpdatePage(int reload);
};

}  // namespace tessun
