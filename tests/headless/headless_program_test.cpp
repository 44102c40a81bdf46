// tessun --headless as a process of its own with no display: it connects the simulated meters
// and keeps them connected, publishes them, holds the instance lock against the window and a
// second service, and loads nothing of the window's.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/bridge/broker.h"
#include "tests/bridge/subscriber.h"
#include "bridge/topics.h"

namespace tessun::test {
namespace {

constexpr int kBoundMs = 30000;  // one generous bound for every wait: the machine is often busy
// SetUp writes this as the ID setting and bridgeTopic is built from it, so the two have to stay
// the same or the tests wait on a topic nobody publishes.
constexpr const char* kInstallation = "fedcba9876543210";
// The index is the meter's number throughout the fixture: sims[i] runs under kMeters[i], and
// MeterLine(i) and Availability(i) look for that address.
const QString kMeters[] = {QStringLiteral("025453000011"), QStringLiteral("025453000012")};

// One simulated meter in a tessun-sim process of its own, so that it can go away and come back.
class SimProcess {
public:
    SimProcess(const QString& address, const QString& socketPath) : address_(address), path_(socketPath) {}
    ~SimProcess() { Stop(); }
    // Makes a new process on each call, so a stopped meter can return under its old address and
    // socket path. It succeeds only when the first whole line printed starts with "listening"; on
    // a time-out the line is empty and the result is false.
    bool Start() {
        process_ = std::make_unique<QProcess>();
        process_->start(QStringLiteral(TESSUN_SIM), {QStringLiteral("--measuring"), QStringLiteral("--history-days"),
                                                     QStringLiteral("1"), QStringLiteral("--address"), address_,
                                                     QStringLiteral("unix:") + path_});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kBoundMs && !process_->canReadLine()) process_->waitForReadyRead(200);
        return process_->readLine().startsWith("listening");
    }
    void Stop() {
        // Makes a second call harmless: a test may stop a meter that the destructor stops again.
        if (!process_) return;
        // The killed process gets no chance to tidy up, so its socket file is removed below; a
        // file left at that path would make a plain bind there fail.
        process_->kill();
        process_->waitForFinished(kBoundMs);
        process_.reset();
        QFile::remove(path_);
    }
    // One item of TESSUN_METERS, such as 025453000011=unix:/tmp/x/meter0.sock; SetUp joins the
    // items with semicolons.
    QString Entry() const { return address_ + QStringLiteral("=unix:") + path_; }

private:
    QString address_;
    QString path_;
    // Null before the first Start and after each Stop.
    std::unique_ptr<QProcess> process_;
};

// Gives each test its own broker, subscriber, two simulated meters and a temporary home with
// settings, but leaves the program to the test. Changes to the settings file or to environment
// therefore have to come before the start they are meant for. Tests then wait on two sources that
// WaitUntil keeps reading: the program's standard error, gathered in log, and the messages at the
// subscriber.
class HeadlessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The broker comes first because its port goes into the subscriber and the settings file.
        ASSERT_TRUE(broker.Start());
        subscriber = std::make_unique<Subscriber>(broker.Port());
        ASSERT_TRUE(subscriber->Ok());
        for (const char* name : {"config/Velmor", "data", "runtime"})
            QDir().mkpath(home.filePath(QString::fromLatin1(name)));
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // while the mode mkpath gives depends on the umask.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(home.filePath(QStringLiteral("config/Velmor/Velmor Tessun.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[MQTT]\nHOST=127.0.0.1\nPORT=%1\nPREFIX=headless\nID=%2\n")
                           .arg(broker.Port())
                           .arg(QString::fromLatin1(kInstallation))
                           .toUtf8());
        // Closing flushes the text, so a program started later reads the whole file.
        settings.close();
        QStringList entries;
        for (int i = 0; i < 2; ++i) {
            sims[i] = std::make_unique<SimProcess>(kMeters[i], home.filePath(QStringLiteral("meter%1.sock").arg(i)));
            ASSERT_TRUE(sims[i]->Start()) << "tessun-sim " << i << " did not start";
            entries << sims[i]->Entry();
        }
        environment = QProcessEnvironment::systemEnvironment();
        // Without these the service can reach no display; tests that start the window put
        // QT_QPA_PLATFORM back as offscreen.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
        // The three XDG folders point into the temporary home, which keeps the run apart from the
        // user's own settings, data and runtime files.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("TESSUN_METERS"), entries.join(QLatin1Char(';')));
    }
    // Runs after a failed assertion too, so no program outlives its test. The programs end here
    // while the broker and the meters are still up.
    void TearDown() override {
        for (QProcess* process : {&service, &other}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(kBoundMs);
        }
    }

    // An assertion that fails in here leaves only this method, not the calling test. The log is
    // emptied so that a line from an earlier run cannot satisfy a later wait.
    void StartService() {
        log.clear();
        service.setProcessEnvironment(environment);
        service.start(QStringLiteral(TESSUN_PROGRAM), {QStringLiteral("--headless")});
        ASSERT_TRUE(service.waitForStarted(kBoundMs));
    }
    // Waits for done while reading the service's log and the broker's messages.
    bool WaitUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        // The condition is tested before the clock, so one that already holds returns at once.
        while (!done()) {
            if (waited.elapsed() > kBoundMs) return false;
            // Once the process has ended there is only leftover output to fetch, but the loop goes
            // on pumping messages; the SIGTERM test relies on this to see "offline" after the
            // exit.
            if (service.state() == QProcess::Running) service.waitForReadyRead(50);
            log += QString::fromLocal8Bit(service.readAllStandardError());
            subscriber->Pump(10);
        }
        return true;
    }
    // The added line end makes the match run to the end of the line, so "connected" does not match
    // a longer text that begins that way. The log keeps everything since StartService: a line seen
    // earlier satisfies the wait immediately.
    bool Logged(const QString& line) {
        return WaitUntil([&] { return log.contains(line + QLatin1Char('\n')); });
    }
    // For meter 0 and "connected" this gives "tessun: meter 025453000011: connected". As the colon
    // and blank stand before the word, "reconnected" is not taken for "connected".
    QString MeterLine(int i, const char* what) const {
        return QStringLiteral("tessun: meter %1: %2").arg(kMeters[i], QString::fromLatin1(what));
    }
    // Empty until something has arrived on the topic, so a comparison with "online" or "offline"
    // is simply false until then.
    QByteArray Latest(const std::string& topic) const {
        const auto found = subscriber->On(topic);
        return found.empty() ? QByteArray() : found.back().payload;
    }
    // Empty if the process is gone or its map cannot be opened. An empty result would pass every
    // check that a library is absent, which is why the tests also look for libQt6Core.
    QByteArray Mapped() const {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(service.processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }
    std::string Availability(int i) const { return MeterTopic("headless", kMeters[i].toStdString(), "availability"); }
    // Runs the program to its end with these arguments beside the running service.
    int RunOther(const QStringList& arguments, QString* err) {
        // Gives -1 for a program that did not start, did not end in time or crashed, which keeps
        // these apart from its own exit codes. On the first two err stays as it was.
        other.setProcessEnvironment(environment);
        other.start(QStringLiteral(TESSUN_PROGRAM), arguments);
        if (!other.waitForFinished(kBoundMs)) return -1;
        *err = QString::fromLocal8Bit(other.readAllStandardError());
        return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
    }

    // The id is made from host name, hyphen and installation, as in "somehost-fedcba9876543210",
    // and has to come out as the program's own does.
    const std::string bridgeTopic =
        BridgeAvailabilityTopic("headless", BridgeIdOf(QSysInfo::machineHostName().toStdString() + '-' + kInstallation));
    TestBroker broker;
    std::unique_ptr<Subscriber> subscriber;
    QTemporaryDir home;
    std::unique_ptr<SimProcess> sims[2];
    // Handed to a process when it is started, so a later change affects the next start and not a
    // running program.
    QProcessEnvironment environment;
    QProcess service;
    QProcess other;
    // Standard error of the process in service, added to by WaitUntil alone; without a wait
    // nothing new appears here.
    QString log;
};

TEST_F(HeadlessProgram, ConnectsEveryMeterPublishesThemAndMapsNoWidgetLibrary) {
    StartService();
    for (int i : {0, 1}) ASSERT_TRUE(Logged(MeterLine(i, "connected"))) << qPrintable(log);
    EXPECT_TRUE(WaitUntil([&] { return Latest(bridgeTopic) == "online"; })) << qPrintable(log);
    for (int i : {0, 1}) EXPECT_TRUE(WaitUntil([&] { return Latest(Availability(i)) == "online"; })) << i;
    EXPECT_TRUE(log.contains(QStringLiteral("tessun: MQTT: connected to"))) << qPrintable(log);

    // Read only after the bridge and the meters are online, when the libraries they need have been
    // loaded.
    const QByteArray mapped = Mapped();
    EXPECT_TRUE(mapped.contains("libQt6Core"));
    EXPECT_FALSE(mapped.contains("libQt6Widgets"));
    EXPECT_FALSE(mapped.contains("libQt6Gui"));
    EXPECT_TRUE(mapped.contains("libmosquitto")) << "the bridge runs from its module";
}

// The bridge's libraries are loaded only when the settings name a broker.
TEST_F(HeadlessProgram, WithoutABrokerNeitherItNorTheWindowMapsTheBridgeLibraries) {
    QFile settings(home.filePath(QStringLiteral("config/Velmor/Velmor Tessun.conf")));
    // Truncating drops the broker's address, port and prefix that SetUp wrote; the blank HOST left
    // here must count as no broker.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(QStringLiteral("[MQTT]\nHOST= \nID=%1\n").arg(QString::fromLatin1(kInstallation)).toUtf8());
    settings.close();
    const auto expectNoBridgeLibrary = [this](const char* program) {
        const QByteArray mapped = Mapped();
        EXPECT_TRUE(mapped.contains("libQt6Core")) << program;
        EXPECT_FALSE(mapped.contains("libmosquitto")) << program;
        EXPECT_FALSE(mapped.contains("libqt6keychain")) << program;
        EXPECT_FALSE(mapped.contains("tessun-bridge.so")) << program;
    };

    StartService();
    for (int i : {0, 1}) ASSERT_TRUE(Logged(MeterLine(i, "connected"))) << qPrintable(log);
    expectNoBridgeLibrary("the service");
    // The service has to be gone before the window starts, since only one of them may run.
    service.kill();
    ASSERT_TRUE(service.waitForFinished(kBoundMs));

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    service.setProcessEnvironment(environment);
    // Started directly because StartService passes --headless; using the same QProcess lets Mapped
    // and WaitUntil work on the window.
    service.start(QStringLiteral(TESSUN_PROGRAM), QStringList());
    ASSERT_TRUE(service.waitForStarted(kBoundMs));
    // The window lays out its texts, and maps its fonts, after the bridge's start.
    ASSERT_TRUE(WaitUntil([&] { return Mapped().contains("/fonts/"); })) << "the window did not start";
    expectNoBridgeLibrary("the window");
}

// The loader's own account of what it loads: the printing modes end before /proc could be read.
TEST_F(HeadlessProgram, ThePrintingModesLoadNoWidgetLibrary) {
    // With this variable the glibc loader reports its library searches on standard error, which
    // RunOther hands back in err.
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--version")}, QStringList{QStringLiteral("--help")},
          QStringList{QStringLiteral("--list-meters")}, QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-v")}}) {
        QString err;
        EXPECT_EQ(RunOther(arguments, &err), 0) << qPrintable(arguments.join(' '));
        EXPECT_TRUE(err.contains(QStringLiteral("libQt6Core"))) << "no loader account";
        EXPECT_FALSE(err.contains(QStringLiteral("libQt6Widgets"))) << qPrintable(arguments.join(' '));
    }
}

TEST_F(HeadlessProgram, KilledAndStartedAgainItConnectsTheMetersAgain) {
    StartService();
    for (int i : {0, 1}) ASSERT_TRUE(Logged(MeterLine(i, "connected"))) << qPrintable(log);
    // A kill leaves no time for cleaning up, so the second start has to cope with whatever the
    // first one left behind.
    service.kill();
    ASSERT_TRUE(service.waitForFinished(kBoundMs));
    StartService();
    for (int i : {0, 1}) EXPECT_TRUE(Logged(MeterLine(i, "connected"))) << qPrintable(log);
}

// The simulated meter's time is real time here: a meter away for a few seconds stands for one
// away for longer (the record's own test keeps one away for an hour of test-clock time).
TEST_F(HeadlessProgram, AMeterThatGoesAwayIsReconnectedOnItsReturn) {
    StartService();
    for (int i : {0, 1}) ASSERT_TRUE(Logged(MeterLine(i, "connected"))) << qPrintable(log);
    sims[0]->Stop();
    // The loss must be noticed before the meter returns; otherwise there might be no reconnection
    // to see.
    ASSERT_TRUE(Logged(MeterLine(0, "lost, reconnecting"))) << qPrintable(log);
    EXPECT_TRUE(WaitUntil([&] { return Latest(Availability(0)) == "offline"; }));
    ASSERT_TRUE(sims[0]->Start());
    EXPECT_TRUE(Logged(MeterLine(0, "reconnected"))) << qPrintable(log);
    EXPECT_TRUE(WaitUntil([&] { return Latest(Availability(0)) == "online"; }));
    // The other meter is the control: losing one connection must not disturb its neighbour.
    EXPECT_FALSE(log.contains(MeterLine(1, "lost, reconnecting"))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("given up"))) << qPrintable(log);
}

// Only one of the window and the service runs per user; the one that comes second says so.
TEST_F(HeadlessProgram, ASecondServiceOrAWindowBesideItExitsWithAMessage) {
    StartService();
    // Shows that the service is well past its start, so the programs run next really do come
    // second.
    ASSERT_TRUE(Logged(MeterLine(0, "connected"))) << qPrintable(log);
    QString err;
    EXPECT_EQ(RunOther({QStringLiteral("--headless")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("another tessun of this user runs"))) << qPrintable(err);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    EXPECT_EQ(RunOther({QStringLiteral("-hide")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("takes no hand-over"))) << qPrintable(err);
    EXPECT_EQ(service.state(), QProcess::Running);
}

TEST_F(HeadlessProgram, BesideTheWindowItExitsWithAMessage) {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    service.setProcessEnvironment(environment);
    service.start(QStringLiteral(TESSUN_PROGRAM), {QStringLiteral("-hide")});
    ASSERT_TRUE(service.waitForStarted(kBoundMs));
    // This start bypasses StartService and its log, so the bridge's message serves as the sign
    // that the window is up.
    ASSERT_TRUE(WaitUntil([&] { return Latest(bridgeTopic) == "online"; })) << "the window did not start";
    // The running window keeps its copy of the variable; only the service started next goes
    // without it.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QString err;
    EXPECT_EQ(RunOther({QStringLiteral("--headless")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("another tessun of this user runs"))) << qPrintable(err);
}

TEST_F(HeadlessProgram, SigtermEndsItCleanlyWithItsMetersOffline) {
    StartService();
    // Seeing "online" first makes the later "offline" a change brought about by the exit.
    for (int i : {0, 1}) ASSERT_TRUE(WaitUntil([&] { return Latest(Availability(i)) == "online"; })) << qPrintable(log);
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(kBoundMs));
    // A process that simply died of the signal would count as crashed, so a normal exit shows that
    // SIGTERM was handled.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    for (int i : {0, 1}) EXPECT_TRUE(WaitUntil([&] { return Latest(Availability(i)) == "offline"; })) << i;
    EXPECT_TRUE(WaitUntil([&] { return Latest(bridgeTopic) == "offline"; }));
}

// The gap before the next request while a memory is mirrored comes from the settings in the
// service as in the window: read from the link trace, no request follows an answer sooner.
TEST_F(HeadlessProgram, TheRequestGapFromTheSettingsHoldsBetweenAnAnswerAndTheNextRequest) {
    constexpr int kGapMs = 300;
    QFile settings(home.filePath(QStringLiteral("config/Velmor/Velmor Tessun.conf")));
    // Appending keeps the MQTT section from SetUp.
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write(QStringLiteral("[SETTING]\nREQUEST_GAP=%1\n").arg(kGapMs).toUtf8());
    settings.close();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tessun.link.debug=true"));
    StartService();
    // Trace lines: "tessun.link: SECONDS.MILLISECONDS ADDRESS what ...".
    std::vector<int64_t> gaps;
    // Parses the whole log afresh on each round of the wait, hence the clearing, and is content
    // once eight gaps are found.
    const auto readGaps = [&] {
        gaps.clear();
        int64_t receivedAt = -1;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Only meter 0 counts: the two meters' lines are interleaved, and a request to one may
            // well follow an answer from the other at once.
            if (words.size() < 4 || words[0] != QStringLiteral("tessun.link:") || words[2] != kMeters[0]) continue;
            // Seconds to whole milliseconds: 12.345 becomes 12345. The added half rounds to the
            // nearest, since the product can fall just short of the whole number.
            const auto at = static_cast<int64_t>(words[1].toDouble() * 1000 + 0.5);
            if (words[3] == QStringLiteral("received")) receivedAt = at;
            // An answer at 12345 and a request at 12650 give a gap of 305. The exchange resets
            // receivedAt to -1, so a further request with no answer between is not measured.
            if (words[3] == QStringLiteral("sent") && receivedAt >= 0) gaps.push_back(at - std::exchange(receivedAt, -1));
        }
        return gaps.size() >= 8;
    };
    ASSERT_TRUE(WaitUntil(readGaps)) << qPrintable(log);
    // Allows one millisecond of slack in the stamps: 299 passes, 298 fails. The wait above ensures
    // that the list is not empty.
    EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), kGapMs - 1) << qPrintable(log);
}

}  // namespace
}  // namespace tessun::test
