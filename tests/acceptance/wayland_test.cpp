// The program on Wayland: the built tessun runs natively (Qt's wayland platform) under a headless
// weston of its own, on simulated meters. The compositor's protocol log tells the app id the
// window's toplevel was given; weston's screenshooter shows what the window draws.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLibraryInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "tests/acceptance/child_process.h"
#include "tests/acceptance/program_session.h"

namespace tessun::acceptance {
namespace {

constexpr char kWeston[] = "/usr/bin/weston";
constexpr char kScreenshooter[] = "/usr/bin/weston-screenshooter";
constexpr char kSocket[] = "tessun-test";
constexpr char kAppId[] = "com.velmor.tessun";
constexpr QRgb kDesktopBackground = 0xFF204060;
constexpr QRgb kPageBackground = 0xFFFFE050;  // RGB(255, 224, 80)
constexpr int kPagePixels = 20000;  // the shown page's background covers far more than this

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string QtWaylandPlugin() {
    return QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).filePath(QStringLiteral("platforms/libqwayland-generic.so")).toStdString();
}

// A headless weston on a socket of its own in a private runtime folder: a plain background, no
// panel, and its protocol log (every client's requests) in a file.
class WestonDesktop {
public:
    explicit WestonDesktop(const std::string& folder) : folder_(folder), runtime_(folder + "/runtime") {
        std::ofstream(folder_ + "/weston.ini") << "[core]\nidle-time=0\n"
                                                  "[shell]\nbackground-color=0xff204060\npanel-position=none\n"
                                                  "locking=false\nstartup-animation=none\nanimation=none\n";
        weston_.Start({kWeston, "--config=" + folder_ + "/weston.ini", "--backend=headless-backend.so", "--use-pixman",
                       "--width=1024", "--height=768", std::string("--socket=") + kSocket, "--idle-time=0",
                       // the debug protocol is what lets the screenshooter take the screen
                       "--debug", "--logger-scopes=proto", "--log=" + ProtocolLog()},
                      {{"PATH", "/usr/bin:/bin"}, {"XDG_RUNTIME_DIR", runtime_}}, folder_ + "/weston.out");
        // Ready once the shell has drawn the desktop's background.
        ready_ = WaitFor([&] {
            return weston_.Running() && std::filesystem::exists(runtime_ + "/" + kSocket) &&
                   PixelsOf(Shot(), kDesktopBackground) > 0;
        });
    }

    bool Ready() const { return ready_; }
    const std::string& Runtime() const { return runtime_; }
    std::string ProtocolLog() const { return folder_ + "/weston.log"; }

    // The app ids that clients gave their toplevel windows so far.
    std::set<std::string> AppIds() const {
        static const std::regex request(R"re(rq xdg_toplevel@\d+\.set_app_id\("([^"]*)"\))re");
        std::set<std::string> ids;
        const std::string log = ReadText(ProtocolLog());
        for (auto it = std::sregex_iterator(log.begin(), log.end(), request); it != std::sregex_iterator(); ++it)
            ids.insert((*it)[1].str());
        return ids;
    }

    // The whole screen; a null image when the screenshooter did not take it.
    QImage Shot() {
        const std::string shots = folder_ + "/shots";
        std::filesystem::remove_all(shots);
        std::filesystem::create_directories(shots);
        ChildProcess shooter;
        // It writes its picture to its working folder.
        if (!shooter.Start({"/bin/sh", "-c", "cd \"$0\" && exec " + std::string(kScreenshooter), shots},
                           {{"PATH", "/usr/bin:/bin"}, {"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", kSocket}},
                           folder_ + "/screenshooter.log") ||
            shooter.WaitExit(kPatienceMs) != 0)
            return {};
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            return QImage(QString::fromStdString(entry.path().string())).convertToFormat(QImage::Format_RGB32);
        return {};
    }

private:
    std::string folder_;
    std::string runtime_;
    ChildProcess weston_;
    bool ready_ = false;
};

class Wayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kWeston, X_OK) != 0 || ::access(kScreenshooter, X_OK) != 0)
            GTEST_SKIP() << "weston is not installed (scripts/setup.sh installs it)";
        if (!std::filesystem::exists(QtWaylandPlugin()))
            GTEST_SKIP() << "Qt's wayland platform plugin is not installed (package qt6-wayland)";
        std::string pattern = (std::filesystem::temp_directory_path() / "tessun-wayland.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const char* sub : {"config", "data", "runtime", "home"}) std::filesystem::create_directories(folder + "/" + sub);
        ::chmod((folder + "/runtime").c_str(), 0700);
        desktop = std::make_unique<WestonDesktop>(folder);
        ASSERT_TRUE(desktop->Ready()) << "weston did not start, see " << folder << "/weston.out\n"
                                      << ReadText(folder + "/weston.out");
        StartMeter();
    }

    void TearDown() override {
        if (HasFailure()) {
            if (desktop) desktop->Shot().save(QString::fromStdString(folder + "/failure.png"));
            std::fprintf(stderr, "logs and screenshot kept in %s\n%s", folder.c_str(), ReadText(folder + "/tessun.log").c_str());
        }
        program.Stop();
        meter.Stop();
        desktop.reset();
        if (!HasFailure() && !folder.empty()) std::filesystem::remove_all(folder);
    }

    void StartMeter() {
        const std::string socket = folder + "/meter.sock", log = folder + "/meter.log";
        ASSERT_TRUE(meter.Start({TESSUN_SIM, "--address", "025453000001", "unix:" + socket}, {{"PATH", "/usr/bin:/bin"}}, log));
        ASSERT_TRUE(WaitFor([&] { return ReadText(log).find("listening ") != std::string::npos; })) << ReadText(log);
        meterEntry = "025453000001=unix:" + socket;
    }

    void StartProgram(ChildProcess& process, const std::vector<std::string>& arguments, const std::string& log,
                      const Environment& extra = {}) {
        Environment env = {
            {"PATH", "/usr/bin:/bin"},
            {"HOME", folder + "/home"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"WAYLAND_DISPLAY", kSocket},
            {"XDG_CONFIG_HOME", folder + "/config"},
            {"XDG_DATA_HOME", folder + "/data"},
            {"XDG_RUNTIME_DIR", desktop->Runtime()},
            {"LANG", "C.UTF-8"},
            {"TESSUN_METERS", meterEntry},
        };
        env.insert(extra.begin(), extra.end());
        std::vector<std::string> argv = {TESSUN_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(process.Start(argv, env, folder + "/" + log));
    }

    // Waits until the window is mapped and its page drawn; returns the screen then.
    QImage ShownWindow() {
        QImage screen;
        EXPECT_TRUE(WaitFor([&] {
            return program.Running() && PixelsOf(screen = desktop->Shot(), kPageBackground) > kPagePixels;
        })) << (program.Running() ? "the window is not shown" : "the program ended");
        return screen;
    }

    std::string folder;
    std::unique_ptr<WestonDesktop> desktop;
    ChildProcess meter;
    std::string meterEntry;
    ChildProcess program;
};

TEST_F(Wayland, TheProgramRunsNativelyWithTheMenuEntrysAppIdAndDrawsItsWindow) {
    const QImage empty = desktop->Shot();
    StartProgram(program, {}, "tessun.log");
    const QImage shown = ShownWindow();
    EXPECT_EQ(desktop->AppIds(), std::set<std::string>{kAppId});
    // Besides the page, the device list, the buttons and the tabs are drawn.
    EXPECT_GT(DifferingPixels(empty, shown), 2 * kPagePixels);
    shown.save(QString::fromStdString(folder + "/wayland.png"));
    // Nothing of X11 is asked for: no tray watch, no xcb connection.
    EXPECT_EQ(ReadText(folder + "/tessun.log").find("xcb"), std::string::npos) << ReadText(folder + "/tessun.log");
}

TEST_F(Wayland, ASecondStartShowsTheHiddenFirstAndEndsWithZero) {
    StartProgram(program, {"-hide"}, "tessun.log");
    // The first instance takes later starts once its window is built and discovery has run.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(desktop->Runtime() + "/CTessunApp"); }));
    EXPECT_TRUE(desktop->AppIds().empty()) << "a window started hidden was mapped";

    ChildProcess second;
    StartProgram(second, {}, "tessun-second.log", {{"XDG_ACTIVATION_TOKEN", "launcher-token"}});
    const auto status = second.WaitExit(kPatienceMs);
    ASSERT_TRUE(status.has_value()) << "the second start did not end";
    EXPECT_EQ(*status, 0) << ReadText(folder + "/tessun-second.log");
    ShownWindow();
    EXPECT_EQ(desktop->AppIds(), std::set<std::string>{kAppId});
    EXPECT_TRUE(program.Running());
}

}  // namespace
}  // namespace tessun::acceptance
