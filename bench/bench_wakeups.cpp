// How often the resident program wakes up and what its window costs: the main window with its
// poll loop on real Qt timers, its event loop left alone for a few seconds. Wake-ups are the
// voluntary context switches of every thread of the process (each return from a wait is one),
// CPU is the process's user and system time per 100 ms tick. Situations: no meter, one listed
// meter that is not connected, and one or four measuring meters served by tessun-sim
// processes, measured once their mirrors are whole (the window waits), each with the window
// hidden (a tray program) and shown; and the floor, a bare 100 ms timer. Beside it, the memory and
// CPU time of the window and of the headless service (the built program, --headless) with four
// measuring meters each, in one run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "meterlink/discovery.h"
#include "platform/env_meters.h"
#include "platform/message_box.h"
#include "platform/message_box_hook.h"
#include "platform/platform_ports.h"
#include "shell/queued_notices.h"
#include "shell/tessun_dlg.h"
#include "shell/timer_host.h"

namespace tessun {
namespace {

constexpr int kMeasureMs = 5000;
// Past the names written to the settings and the first page refreshes after the mirrors came whole.
constexpr int kAfterMirrorMs = 2000;
// Long enough for every timer of the poll loop to have come round once.
constexpr int kSettleMs = 31000;
// CPU time is counted in clock ticks (10 ms): half a minute tells a third of a millisecond a second.
constexpr int kUseMeasureMs = 30000;

constexpr double kTickSeconds = 0.1;

// Every thread's, those that have ended included.
struct ProcessUsage {
    long wakeUps = 0;
    double cpuSeconds = 0;
};

ProcessUsage Usage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {usage.ru_nvcsw, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Condition>
bool RunEventsUntil(Condition condition, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs) return false;
        RunEventsFor(50);
    }
    return true;
}

// Simulated meters in tessun-sim processes, listed as TESSUN_METERS lists them.
class Simulators {
public:
    Simulators(int count, const QString& folder) {
        for (int i = 0; i < count; ++i) {
            auto sim = std::make_unique<QProcess>();
            const QString socket = QDir(folder).filePath(QStringLiteral("meter%1.sock").arg(i));
            sim->start(QStringLiteral(TESSUN_SIM_PROGRAM),
                       {QStringLiteral("--measuring"), QStringLiteral("--address"),
                        QStringLiteral("0254530000%1").arg(i + 1, 2, 10, QLatin1Char('0')), QStringLiteral("unix:") + socket});
            sim->waitForReadyRead(5000);
            const QStringList words = QString::fromUtf8(sim->readLine()).split(QLatin1Char(' '));
            if (words.size() == 3) list_ << words[2].trimmed() + QStringLiteral("=unix:") + socket;
            sims_.push_back(std::move(sim));
        }
    }
    ~Simulators() {
        for (auto& sim : sims_) {
            sim->terminate();
            sim->waitForFinished(3000);
        }
    }
    QString List() const { return list_.join(QLatin1Char(';')); }

private:
    std::vector<std::unique_ptr<QProcess>> sims_;
    QStringList list_;
};

// The program's window and what it works on, as the application builds them.
struct Program {
    Program(const std::string& meterList, bool shown) : showState(shown ? kShowShown : kShowHidden) {
        meters = std::make_unique<MeterSet>(&platform.ports);
        devices = std::make_unique<EnvMeterSource>(meterList, platform.sockets);
        env.meters = meters.get();
        env.store = &platform.store;
        env.timers = &timers;
        env.showState = &showState;
        env.discover = [this] { DiscoverMeters(*meters, *devices, &notices); };
        window = std::make_unique<CTessunDlg>(env);
        QObject::connect(&notices, &QueuedNotices::notice, window.get(), &CTessunDlg::OnNotice);
        window->OnInitDialog();
        if (shown)
            window->show();
        else
            timers.KillTimer(kTimerTrayWait);  // a tray program: without a tray the window would show itself
        RunEventsFor(200);
    }
    ~Program() {
        window.reset();
        for (auto& m : meters->meters) m.Close();
    }
    // A meter that an earlier case left in the kept list is connected at the start already: pressing
    // Connect on it would end its link.
    void Connect(int row) {
        const CTessun& meter = meters->meters[row];
        if (meter.IsConnected() || meter.reconnect) return;
        QTreeWidget* list = window->DeviceList();
        list->setCurrentItem(list->topLevelItem(row));
        window->OnCommand(kCmdConnect);
    }
    bool AllMeasuring(int count) const {
        for (int i = 0; i < count; ++i)
            if (meters->meters[i].MeasurementState() != 1) return false;
        return true;
    }
    // Measuring with every mirror whole: the window only waits for the timed readings.
    bool AllWaiting(int count) const {
        if (!AllMeasuring(count)) return false;
        for (int i = 0; i < count; ++i)
            if (meters->meters[i].WantsReadiness()) return false;
        return true;
    }

    QueuedNotices notices;
    PlatformPorts platform{&notices};
    QtTimerHost timers;
    int showState;
    ShellEnv env;
    std::unique_ptr<MeterSet> meters;
    std::unique_ptr<EnvMeterSource> devices;
    std::unique_ptr<CTessunDlg> window;
};

// Wake-ups a second and CPU per tick of the whole process while its event loop runs alone (not
// named like Measure, which profiles toggle their collection on).
void RecordLoopUsage(benchmark::State& state) {
    for (auto _ : state) {
        const ProcessUsage before = Usage();
        QElapsedTimer elapsed;
        elapsed.start();
        RunEventsFor(kMeasureMs);
        const double seconds = elapsed.elapsed() / 1000.0;
        const ProcessUsage after = Usage();
        state.counters["wakeups_per_s"] = (after.wakeUps - before.wakeUps) / seconds;
        state.counters["cpu_ms_per_tick"] = (after.cpuSeconds - before.cpuSeconds) * 1000.0 / (seconds / kTickSeconds);
    }
}

void Measure(benchmark::State& state, Program& program) {
    RecordLoopUsage(state);
    int connected = 0;
    for (int i = 0; i < program.meters->meterCount; ++i) connected += program.meters->meters[i].IsConnected() ? 1 : 0;
    state.counters["connected"] = connected;
}

// This machine's floor: the same process kind with one 100 ms timer that does nothing, measured
// the same way, so that every other figure can be read against what a tick costs by itself.
void BM_BareTimerFloor(benchmark::State& state) {
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(static_cast<int>(kTickSeconds * 1000));
    RunEventsFor(kAfterMirrorMs);
    RecordLoopUsage(state);
}

// Argument: 1 with the window shown.
void BM_WakeUpsWithNoMeter(benchmark::State& state) {
    Program program("", state.range(0) == 1);
    RunEventsFor(kSettleMs);
    Measure(state, program);
}

void BM_WakeUpsWithNoMeterConnected(benchmark::State& state) {
    QTemporaryDir folder;
    Program program("025453000001=unix:" + folder.filePath(QStringLiteral("nobody.sock")).toStdString(),
                    state.range(0) == 1);
    RunEventsFor(kSettleMs);
    Measure(state, program);
}

// Arguments: the number of measuring meters, 1 with the window shown.
void BM_WakeUpsWithMeasuringMeters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    Simulators sims(count, folder.path());
    Program program(sims.List().toStdString(), state.range(1) == 1);
    for (int row = 0; row < count; ++row) program.Connect(row);
    if (!RunEventsUntil([&] { return program.AllWaiting(count); }, 30000))
        state.SkipWithError("the meters did not come to measure with their mirrors whole");
    RunEventsFor(kAfterMirrorMs);
    Measure(state, program);
}

// What /proc tells of a process: resident and anonymous resident memory, CPU time so far.
struct ProcessUse {
    double rssKb = 0;
    double anonKb = 0;
    double cpuMs = 0;
};

ProcessUse UseOf(qint64 pid) {
    ProcessUse use;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() < 2) continue;
            if (words[0] == "VmRSS:") use.rssKb = words[1].toDouble();
            if (words[0] == "RssAnon:") use.anonKb = words[1].toDouble();
        }
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            use.cpuMs = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return use;
}

void BM_HeadlessBesideTheWindowWithFourMeasuringMetersEach(benchmark::State& state) {
    QTemporaryDir folder;
    for (const char* name : {"window", "service"}) QDir(folder.path()).mkdir(QString::fromLatin1(name));
    Simulators windowSims(4, QDir(folder.path()).filePath(QStringLiteral("window")));
    Simulators serviceSims(4, QDir(folder.path()).filePath(QStringLiteral("service")));
    Program program(windowSims.List().toStdString(), false);
    for (int row = 0; row < 4; ++row) program.Connect(row);

    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("TESSUN_METERS"), serviceSims.List());
    service.setProcessEnvironment(environment);
    service.start(QStringLiteral(TESSUN_PROGRAM), {QStringLiteral("--headless")});
    QByteArray log;
    const bool ready = RunEventsUntil([&] {
        log += service.readAllStandardError();
        for (int i = 0; i < 4; ++i)
            if (program.meters->meters[i].MeasurementState() != 1) return false;
        return log.count(": connected\n") == 4;
    }, 30000);
    if (!ready) state.SkipWithError("the meters did not all come to measure");
    RunEventsFor(kSettleMs);  // past the first readings of the mirrors
    const qint64 pids[] = {QCoreApplication::applicationPid(), service.processId()};
    for (auto _ : state) {
        ProcessUse before[2];
        for (int k = 0; k < 2; ++k) before[k] = UseOf(pids[k]);
        QElapsedTimer elapsed;
        elapsed.start();
        RunEventsFor(kUseMeasureMs);
        const double seconds = elapsed.elapsed() / 1000.0;
        const char* names[] = {"window", "headless"};
        for (int k = 0; k < 2; ++k) {
            const ProcessUse after = UseOf(pids[k]);
            state.counters[std::string(names[k]) + "_rss_MB"] = after.rssKb / 1024.0;
            state.counters[std::string(names[k]) + "_anon_MB"] = after.anonKb / 1024.0;
            state.counters[std::string(names[k]) + "_cpu_ms_per_s"] = (after.cpuMs - before[k].cpuMs) / seconds;
        }
    }
    service.terminate();
    service.waitForFinished(5000);
}

BENCHMARK(BM_BareTimerFloor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WakeUpsWithNoMeter)->ArgName("shown")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WakeUpsWithNoMeterConnected)->ArgName("shown")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WakeUpsWithMeasuringMeters)
    ->ArgNames({"meters", "shown"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_HeadlessBesideTheWindowWithFourMeasuringMetersEach)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessun

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, path.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // No one answers boxes here: "no meter found" would hold the run forever.
    tessun::SetMessageResponder([](int, unsigned, const QString&) { return tessun::IdOk; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
