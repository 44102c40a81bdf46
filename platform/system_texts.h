// Qt's own texts (message-box buttons, file dialogs) in Japanese, as the program's users read them.
#pragma once

#include <QCoreApplication>

namespace tessun {

// Installs Qt's Japanese translation on the application; false when it is not installed.
bool InstallJapaneseSystemTexts(QCoreApplication& application);

}  // namespace tessun
