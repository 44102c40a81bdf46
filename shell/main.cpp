// The tessun program: the monitor window; with --headless the service without a display; with
// --list-meters one discovery printed.
#include <iostream>
#include <string_view>

#include <QApplication>

#include "command_line.h"
#include "headless.h"
#include "list_meters.h"
#include "string_table.h"
#include "system_texts.h"
#include "window_app.h"

namespace {

// --help, --version, --list-meters and --headless make no window: such a start runs on a
// QCoreApplication, so it needs no display and loads nothing of the window's.
bool NamesModeWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version" ||
            argument == "--list-meters" || argument == "--headless")
            return true;
    }
    return false;
}

void NameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(tessun::LoadQString(tessun::kStringAppTitle));
}

// A start that ends before any window: what to print, or the headless service.
int RunWithoutWindow(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tessun::CommandLine options;
    switch (options.Parse(tessun::WithoutQtGuiOptions(QCoreApplication::arguments()))) {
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
            return tessun::RunListMeters(argc, argv);
        case tessun::StartMode::Headless:
        case tessun::StartMode::Window:
            break;
    }
    NameApplication();
    tessun::HeadlessApp app(tessun::CommandLineOf(argc, argv), std::cerr);
    return app.Run();
}

}  // namespace

int main(int argc, char** argv) {
    if (NamesModeWithoutWindow(argc, argv)) return RunWithoutWindow(argc, argv);
    // Qt takes its own options (-platform, -style, -display, ...) out of argv; the rest are ours.
    QApplication application(argc, argv);
    tessun::CommandLine options;
    if (options.Parse(QCoreApplication::arguments()) == tessun::StartMode::Misuse) {
        std::cerr << options.MisuseText().toStdString();
        return tessun::kExitMisuse;
    }
    tessun::InstallJapaneseSystemTexts(application);
    NameApplication();
    QApplication::setDesktopFileName(QStringLiteral(TESSUN_APP_ID));  // the menu entry's id and icon
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; only exit ends the program
    tessun::WindowApp app(tessun::CommandLineOf(argc, argv));
    return app.Run();
}
