// tessun-window: the monitor window, started by tessun (through exec) for every start that
// makes a window.
#include <iostream>

#include <QApplication>

#include "shell/command_line.h"
#include "resources/string_table.h"
#include "platform/extension_icon_style.h"
#include "platform/system_texts.h"
#include "shell/window_app.h"

int main(int argc, char** argv) {
    // Qt takes its own options (-platform, -style, -display, ...) out of argv; the rest are ours.
    QApplication application(argc, argv);
    tessun::CommandLine options;
    if (options.Parse(QCoreApplication::arguments()) == tessun::StartMode::Misuse) {
        std::cerr << options.MisuseText().toStdString();
        return tessun::kExitMisuse;
    }
    tessun::InstallJapaneseSystemTexts(application);
    QApplication::setStyle(new tessun::ExtensionIconStyle(QApplication::style()));
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(tessun::LoadQString(tessun::kStringAppTitle));
    QApplication::setDesktopFileName(QStringLiteral(TESSUN_APP_ID));  // the menu entry's id and icon
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; only exit ends the program
    tessun::WindowApp app(tessun::CommandLineOf(argc, argv));
    return app.Run();
}
