// The tessun program: --help, --version, --list-meters and --headless run here, on a
// QCoreApplication, with no display and no widget library; every other start becomes the
// window program tessun-window (exec: the same process, the same arguments).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include <QCoreApplication>

#include "shell/command_line.h"
#include "shell/headless.h"
#include "platform/list_meters.h"
#include "resources/string_table.h"

namespace {

bool NamesModeWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version" ||
            argument == "--list-meters" || argument == "--headless")
            return true;
    }
    return false;
}

// Beside this program in the build folder, else where the install puts it.
std::filesystem::path WindowProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path beside = self.parent_path() / "tessun-window";
    if (std::filesystem::exists(beside, error)) return beside;
    return (self.parent_path() / TESSUN_WINDOW_FROM_BIN).lexically_normal();
}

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

int main(int argc, char** argv) {
    if (NamesModeWithoutWindow(argc, argv)) return RunWithoutWindow(argc, argv);
    const std::filesystem::path window = WindowProgram();
    execv(window.c_str(), argv);
    std::cerr << "tessun: cannot start " << window.string() << ": " << std::strerror(errno) << '\n';
    return 1;
}
