// Start-up against Qt's least: exec to the window mapped for tessun (a window start on two
// simulated meters) and for a minimal Qt dialog, on an Xvfb desktop with openbox and a session
// bus of its own; and tessun --version against a minimal QCoreApplication. Medians of N runs,
// the programs in turn, with the anonymous memory each holds when its window maps. A baseline
// (another build's tessun) is timed in the same rounds, so that before and after are side by side.
//   bench_startup [--runs N] [--program PATH-OF-TESSUN] [--baseline PATH-OF-TESSUN]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/acceptance/child_process.h"
#include "tests/acceptance/x_desktop.h"

// After Qt's headers: Xlib defines Bool and Status.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using tessun::acceptance::ChildProcess;
using tessun::acceptance::Environment;
using tessun::acceptance::ExecArrays;
using tessun::acceptance::XDesktop;

// Each wait counts its own 30 s from its own start; the limit is not shared over the whole run.
constexpr int kPatienceMs = 30000;

// A file that cannot be opened reads as empty, so WaitForLine simply tries again and AnonymousKb
// finds no entry.
std::string ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The first line of the file that starts with prefix, without it, once it is there.
std::optional<std::string> WaitForLine(const std::string& path, const std::string& prefix) {
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (Clock::now() < end) {
        // Read anew from the beginning each round, since the child may have added lines in the
        // meantime.
        const std::string text = ReadFile(path);
        for (size_t at = 0; at < text.size();) {
            const size_t next = text.find('\n', at);
            // A tail without its newline may still be half written; it is left for the next round,
            // or a cut-off address could be returned.
            if (next == std::string::npos) break;
            const std::string line = text.substr(at, next - at);
            // Searching backwards from position 0 can match only at the start of the line. With
            // prefix "unix:", the line "unix:path=/tmp/bus" gives "path=/tmp/bus".
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
            at = next + 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Returns -1 if the program did not start; otherwise the caller has to reap the child. The program
// must be given by its path, as posix_spawn does not search PATH.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& env) {
    ExecArrays arrays(argv, env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified on failure, so pid is set
    // back to -1.
    if (posix_spawn(&pid, arrays.Argv()[0], &actions, nullptr, arrays.Argv(), arrays.Envp()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// kB of anonymous memory the process holds (RssAnon).
long AnonymousKb(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("RssAnon:");
    // The 8 steps over "RssAnon:"; atol then skips the blanks and stops before the unit, so
    // "RssAnon:   20480 kB" gives 20480. A process without the entry gives -1.
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 8);
}

// A negative ms marks a failed run, which ends the comparison. The memory stays -1 where it is not
// measured, as in TimeToExit.
struct Run {
    double ms = -1;
    long anonymousKb = -1;
};

// Exec to the first window that the window manager maps for the program.
Run TimeToMappedWindow(Display* display, const std::vector<std::string>& argv, const Environment& env) {
    XSync(display, True);  // drops what came before this start
    Run run;
    // Taken before the spawn, so that creating the process and its exec count too.
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, env);
    if (pid <= 0) return run;
    const auto end = start + std::chrono::milliseconds(kPatienceMs);
    // Watches the X connection's socket, so that the wait below ends as soon as the server sends
    // something.
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    while (run.ms < 0 && Clock::now() < end) {
        // Xlib may already have read events into its own queue, where poll on the socket would not
        // show them; the queue is therefore emptied before each wait.
        while (run.ms < 0 && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // Override-redirect windows bypass the window manager and do not count. The event is
            // not matched to pid, so programs must be timed one at a time on this desktop.
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                // The time is taken before the memory, so that reading /proc is not part of it.
                run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                run.anonymousKb = AnonymousKb(pid);
            }
        }
        // The 100 ms only bound how late the deadline is noticed; an event ends the wait at once,
        // so the result is not rounded to them.
        if (run.ms < 0) ::poll(&p, 1, 100);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    // Waiting for the end keeps this program from overlapping the next start. The exit status is
    // not judged, since the program was told to terminate.
    if (::waitpid(pid, &status, 0) != pid) run.ms = -1;
    return run;
}

Run TimeToExit(const std::vector<std::string>& argv, const Environment& env) {
    Run run;
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, env);
    int status = 0;
    // The time runs until the child is reaped, so its shutdown is included. A signal or a nonzero
    // exit code leaves the run failed.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return run;
}

// Takes a copy, because it sorts. {3, 1, 2} gives 2, {4, 1, 3, 2} gives 2.5, and no values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the programs in turn (one warm-up each first), the yardstick last, and prints each
// one's median and its ratio to the yardstick's.
template <typename Timed>
bool Compare(const char* what, int runs, const std::vector<std::pair<std::string, Timed>>& programs, bool withMemory) {
    for (const auto& [name, timed] : programs) timed();
    std::vector<std::vector<double>> ms(programs.size()), kb(programs.size());
    for (int i = 0; i < runs; ++i) {
        // One run of each program per round spreads a slow spell of the machine over all of them.
        for (size_t side = 0; side < programs.size(); ++side) {
            const Run run = programs[side].second();
            if (run.ms < 0) {
                std::fprintf(stderr, "bench_startup: %s: a run of %s failed\n", what, programs[side].first.c_str());
                return false;
            }
            ms[side].push_back(run.ms);
            kb[side].push_back(static_cast<double>(run.anonymousKb));
        }
    }
    // The caller must put the yardstick last and pass at least one program. A median of 90 ms
    // against its 60 ms prints as 1.50x.
    const size_t yardstick = programs.size() - 1;
    const double minimal = Median(ms[yardstick]), minimalKb = Median(kb[yardstick]);
    for (size_t side = 0; side < yardstick; ++side) {
        const double tessun = Median(ms[side]);
        std::printf("%-10s %-8s %7.1f ms   minimal %7.1f ms   ratio %.2fx   (median of %d)\n", what,
                    programs[side].first.c_str(), tessun, minimal, tessun / minimal, runs);
        if (withMemory) {
            const double tessunKb = Median(kb[side]);
            std::printf("%-10s %-8s %7.0f kB   minimal %7.0f kB   ratio %.2fx   (anonymous memory at the map)\n", "",
                        programs[side].first.c_str(), tessunKb, minimalKb, tessunKb / minimalKb);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    std::string program = TESSUN_PROGRAM;
    std::string baseline;
    // Options come in pairs: a last one without a value is ignored, and an unknown one is skipped
    // with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        // atoi gives 0 for text that is no number, which becomes one run.
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
        else if (std::strcmp(argv[i], "--baseline") == 0) baseline = argv[i + 1];
    }
    // Declared before the desktop and the child processes that use the folder, so it is removed
    // after they are destroyed.
    QTemporaryDir home;
    const std::string folder = home.path().toStdString();
    for (const char* name : {"config", "data", "runtime"}) QDir().mkpath(home.filePath(QString::fromLatin1(name)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    XDesktop desktop(folder);
    if (!desktop.Ready()) {
        std::fprintf(stderr, "bench_startup: no Xvfb desktop\n");
        return 1;
    }
    ChildProcess bus;
    bus.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"}, {{"PATH", "/usr/bin:/bin"}},
              folder + "/bus.log");
    // The prefix is cut off here and put back when the environment is built.
    const auto busAddress = WaitForLine(folder + "/bus.log", "unix:");
    ChildProcess sim;
    sim.Start({TESSUN_SIM_PROGRAM, "--measuring", "--history-days", "3", "unix:" + folder + "/meter1.sock",
               "unix:" + folder + "/meter2.sock"},
              {{"PATH", "/usr/bin:/bin"}}, folder + "/sim.log");
    if (!busAddress || !WaitForLine(folder + "/sim.log", "listening")) {
        std::fprintf(stderr, "bench_startup: no session bus or no simulator\n");
        return 1;
    }
    Environment env{{"PATH", "/usr/bin:/bin"},
                    {"HOME", folder},
                    {"DISPLAY", desktop.DisplayName()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:" + *busAddress},
                    {"XDG_CONFIG_HOME", folder + "/config"},
                    {"XDG_DATA_HOME", folder + "/data"},
                    {"XDG_RUNTIME_DIR", folder + "/runtime"},
                    {"TESSUN_METERS", "025453000001=unix:" + folder + "/meter1.sock;025453000002=unix:" + folder +
                                          "/meter2.sock"}};

    Display* display = XOpenDisplay(desktop.DisplayName().c_str());
    if (!display) return 1;
    // Must come before the first timed start: without this selection on the root window no
    // MapNotify for top-level windows arrives, and each window run would time out.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    using Timed = std::function<Run()>;
    std::vector<std::pair<std::string, Timed>> windows, versions;
    std::vector<std::pair<std::string, std::string>> tessuns{{"tessun", program}};
    if (!baseline.empty()) tessuns.insert(tessuns.begin(), {"baseline", baseline});
    for (const auto& [name, path] : tessuns) {
        // The path is copied into each closure, while display and env are captured by reference
        // and have to outlive both comparisons.
        windows.emplace_back(name, [&, path] { return TimeToMappedWindow(display, {path}, env); });
        versions.emplace_back(name, [&, path] { return TimeToExit({path, "--version"}, env); });
    }
    // Added after the others, since Compare takes the last entry as its yardstick.
    windows.emplace_back("minimal", [&] { return TimeToMappedWindow(display, {BENCH_MINIMAL_DIALOG}, env); });
    versions.emplace_back("minimal", [&] { return TimeToExit({BENCH_MINIMAL_CORE}, env); });
    const bool windowOk = Compare<Timed>("window", runs, windows, true);
    // Run even if the window comparison failed, so its figures are still printed. Memory is off
    // because TimeToExit does not measure it.
    const bool versionOk = Compare<Timed>("--version", runs, versions, false);
    XCloseDisplay(display);
    return windowOk && versionOk ? 0 : 1;
}
