/*
 * Loads Qt's Japanese base catalogue and gives it to the application, whose child the translator
 * is, so both are destroyed together.
 */
#include "platform/system_texts.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace tessun {

bool InstallJapaneseSystemTexts(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace tessun
