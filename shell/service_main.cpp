// tessun-service: --help, --version, --list-meters and --headless, which tessun hands over
// (exec: the same process, the same arguments), on a QCoreApplication with no display and no
// widget library.
#include <iostream>

#include <QCoreApplication>

#include "shell/command_line.h"
#include "shell/headless.h"
#include "platform/list_meters.h"
#include "resources/string_table.h"

namespace {

int RunWithoutWindow(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tessun::CommandLine options;
    // A GUI application's options are accepted here too, as where a window is made.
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
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(tessun::LoadQString(tessun::kStringAppTitle));
    tessun::HeadlessApp app(tessun::CommandLineOf(argc, argv), std::cerr);
    return app.Run();
}

}  // namespace

int main(int argc, char** argv) { return RunWithoutWindow(argc, argv); }
