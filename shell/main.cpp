// The tessun program: the monitor window, or with --list-meters one discovery printed.
#include <iostream>
#include <string_view>
#include <vector>

#include <QApplication>

#include "command_line.h"
#include "list_meters.h"
#include "string_table.h"
#include "system_texts.h"
#include "tessun_app.h"

namespace {

// --help, --version and --list-meters only print: such a start runs on the offscreen platform,
// so it needs no display whatever platform the session or the command line names.
bool NamesPrintingMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version" ||
            argument == "--list-meters")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> qtArgv(argv, argv + argc);
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (NamesPrintingMode(argc, argv)) qtArgv.insert(qtArgv.end(), {platformOption, offscreen});  // the last one counts
    int qtArgc = static_cast<int>(qtArgv.size());
    qtArgv.push_back(nullptr);
    // Qt takes its own options (-platform, -style, -display, ...) out of qtArgv; the rest are ours.
    QApplication application(qtArgc, qtArgv.data());

    tessun::CommandLine options;
    switch (options.Parse(QCoreApplication::arguments())) {
        case tessun::StartMode::Help:
            std::cout << options.HelpText().toStdString();
            return 0;
        case tessun::StartMode::Version:
            std::cout << tessun::VersionText().toStdString() << '\n';
            return 0;
        case tessun::StartMode::Misuse:
            std::cerr << options.MisuseText().toStdString();
            return tessun::kExitMisuse;
        case tessun::StartMode::ListMeters:
            return tessun::RunListMeters(qtArgc, qtArgv.data());
        case tessun::StartMode::Window:
            break;
    }

    tessun::InstallJapaneseSystemTexts(application);
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(tessun::LoadQString(tessun::kStringAppTitle));
    QApplication::setDesktopFileName(QStringLiteral(TESSUN_APP_ID));  // the menu entry's id and icon
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; only exit ends the program
    tessun::CTessunApp app(tessun::CommandLineOf(qtArgc, qtArgv.data()));
    return app.Run();
}
