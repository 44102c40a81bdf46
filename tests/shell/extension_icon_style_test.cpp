// The style that makes a bar's extension icon at its first use: nothing is asked of the base
// style until the icon is drawn or measured, and then the icon is the base style's own.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include "platform/extension_icon_style.h"

namespace tessun {
namespace {

// Fusion, counting the standard icons asked of it.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        ++asked;
        return QProxyStyle::standardIcon(which, option, widget);
    }
    mutable int asked = 0;
};

QImage ImageOf(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

TEST(ExtensionIconStyle, ExtensionIconsAreMadeAtTheirFirstUseAsTheBaseMakesThem) {
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        auto* base = new CountingStyle;
        ExtensionIconStyle style(base);
        const QIcon icon = style.standardIcon(which);
        EXPECT_EQ(base->asked, 0) << which << ": made when asked for";
        const QImage image = ImageOf(icon);
        EXPECT_EQ(base->asked, 1) << which;
        const QImage own = ImageOf(base->standardIcon(which, nullptr, nullptr));
        EXPECT_FALSE(image.isNull()) << which;
        EXPECT_EQ(image, own) << which << ": not the base style's icon";
        EXPECT_FALSE(icon.isNull()) << which;
        ImageOf(QIcon(icon));  // a copy shares the icon made
        EXPECT_EQ(base->asked, 2) << which << ": made again";
    }
}

TEST(ExtensionIconStyle, OtherIconsAndRequestsWithAnOptionAreTheBaseStylesAtOnce) {
    const QStyleOption option;
    const struct {
        QStyle::StandardPixmap which;
        const QStyleOption* option;
    } cases[] = {{QStyle::SP_MessageBoxWarning, nullptr},
                 {QStyle::SP_ArrowUp, nullptr},
                 {QStyle::SP_ToolBarHorizontalExtensionButton, &option}};
    for (const auto& c : cases) {
        auto* base = new CountingStyle;
        ExtensionIconStyle style(base);
        const QIcon icon = style.standardIcon(c.which, c.option);
        EXPECT_EQ(base->asked, 1) << c.which;
        EXPECT_EQ(ImageOf(icon), ImageOf(base->standardIcon(c.which, c.option, nullptr))) << c.which;
    }
}

}  // namespace
}  // namespace tessun
