// The application's style with one change: the icon of a bar's extension button (the arrow that
// opens what no longer fits) is made the first time it is drawn or measured, not when the button
// is built. Qt builds that button with every menu bar, and making its icon reads image files
// through every image format plugin, which would load them all before the window first shows.
#pragma once

#include <QProxyStyle>

namespace tessun {

class ExtensionIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes ownership of base, the style that draws everything.
    explicit ExtensionIconStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace tessun
