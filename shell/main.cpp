// The tessun program: the monitor window, or with --list-meters one discovery printed.
#include <cstring>

#include <QApplication>

#include "list_meters.h"
#include "string_table.h"
#include "tessun_app.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--list-meters") == 0) return tessun::RunListMeters(argc, argv);

    const QString commandLine = tessun::CommandLineOf(argc, argv);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(tessun::LoadQString(tessun::kStringAppTitle));
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; only exit ends the program
    tessun::CTessunApp app(commandLine);
    return app.Run();
}
