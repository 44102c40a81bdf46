// The tessun program: the monitor window, or with --list-meters one discovery printed.
#include <iostream>

#include <QApplication>

#include "command_line.h"
#include "list_meters.h"
#include "string_table.h"
#include "system_texts.h"
#include "tessun_app.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    tessun::CommandLine options;
    switch (options.Parse(arguments)) {
        case tessun::StartMode::Help: {
            const QCoreApplication application(argc, argv);  // the help names the program by it
            std::cout << options.HelpText().toStdString();
            return 0;
        }
        case tessun::StartMode::Version:
            std::cout << tessun::VersionText().toStdString() << '\n';
            return 0;
        case tessun::StartMode::Misuse:
            std::cerr << options.MisuseText().toStdString();
            return tessun::kExitMisuse;
        case tessun::StartMode::ListMeters:
            return tessun::RunListMeters(argc, argv);
        case tessun::StartMode::Window:
            break;
    }

    const QString commandLine = tessun::CommandLineOf(argc, argv);
    QApplication application(argc, argv);
    tessun::InstallJapaneseSystemTexts(application);
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(tessun::LoadQString(tessun::kStringAppTitle));
    QApplication::setDesktopFileName(QStringLiteral(TESSUN_APP_ID));  // the menu entry's id and icon
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; only exit ends the program
    tessun::CTessunApp app(commandLine);
    return app.Run();
}
