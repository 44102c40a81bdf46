#include "platform/system_texts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tessun {
namespace {

// The message boxes' standard buttons and the file dialogs speak Japanese like the rest.
TEST(SystemTexts, QtsOwnButtonTextsAreJapanese) {
    int argc = 1;
    char name[] = "system_texts_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    ASSERT_TRUE(InstallJapaneseSystemTexts(application));
    for (const char* text : {"&Yes", "&No", "Cancel"}) {
        const QString shown = QCoreApplication::translate("QPlatformTheme", text);
        EXPECT_NE(shown, QString::fromLatin1(text)) << text;
    }
    EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "&Yes").contains(QStringLiteral("はい")));
}

}  // namespace
}  // namespace tessun
