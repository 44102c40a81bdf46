// One instance per user: a second start of the real program hands over and ends with 0.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include "shell_fixture.h"
#include "single_instance.h"
#include "tab_control.h"
#include "tessun_app.h"

namespace tessun::test {
namespace {

// Runs the program with the given runtime folder and arguments.
class Program {
public:
    // extra: further variables of the program's environment.
    Program(const QString& runtime, const QString& meters, QStringList arguments = {},
            const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TESSUN_METERS"), meters);
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(TESSUN_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Runs the event loop until the program has ended; false after timeoutMs.
    bool Finish(int timeoutMs = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (process.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            process.waitForFinished(10);
        }
        return process.state() == QProcess::NotRunning;
    }
    QProcess process;
};

class HandOver : public ShellTest {
protected:
    // The runtime folder of these starts, private to the user as the desktop makes it.
    QString Runtime() const {
        const QString path = folder.filePath(QStringLiteral("runtime"));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // A meter list that names one meter no one serves, so no radio is asked.
    QString OneMeter() const { return QStringLiteral("025453000001=unix:") + folder.filePath(QStringLiteral("none.sock")); }
    // Sends command until a running instance takes it; false after ten seconds.
    static bool WaitUntilListening(const SingleInstance& probe, int command) {
        QElapsedTimer waited;
        waited.start();
        while (!probe.SendToRunning(command))
            if (waited.elapsed() > 10000) return false;
        return true;
    }
};

TEST_F(HandOver, ASecondStartShowsTheHiddenFirstOnItsRealTimePageAndEndsWithZero) {
    Open(1, kShowHidden);
    dlg->OnCommand(kCmdRealTimePage + 2);
    dlg->close();
    SingleInstance first(QStringLiteral("CTessunApp"), Runtime());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QObject::connect(&first, &SingleInstance::commandReceived, dlg.get(), &CTessunDlg::OnHandOver);

    Program second(Runtime(), OneMeter());
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    QSignalSpy received(&first, &SingleInstance::commandReceived);
    if (!dlg->isVisible()) received.wait(2000);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), 0);
}

TEST_F(HandOver, TheRealProgramHoldsTheLockUntilItEnds) {
    Program first(Runtime(), OneMeter(), {QStringLiteral("-hide")});
    SingleInstance probe(QStringLiteral("CTessunApp"), Runtime());
    // The first instance has its lock once its server answers.
    QElapsedTimer waited;
    waited.start();
    while (!probe.SendToRunning(0) && waited.elapsed() < 10000) QCoreApplication::processEvents();
    ASSERT_TRUE(probe.SendToRunning(0)) << "the first instance never listened";
    EXPECT_FALSE(probe.Acquire());

    Program second(Runtime(), OneMeter());
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Once the first has gone, a start is a first instance again.
    first.process.kill();
    first.process.waitForFinished(5000);
    EXPECT_TRUE(probe.Acquire());
    probe.Release();
}

TEST_F(HandOver, AnExitCommandFromOutsideIsIgnoredAndAStartAfterTheEndIsTheFirstAgain) {
    Program first(Runtime(), OneMeter(), {QStringLiteral("-hide")});
    SingleInstance probe(QStringLiteral("CTessunApp"), Runtime());
    ASSERT_TRUE(WaitUntilListening(probe, kCmdExit)) << "the first instance never listened";

    // Still the running instance: a second start hands over to it and ends.
    Program second(Runtime(), OneMeter());
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    first.process.terminate();
    ASSERT_TRUE(first.Finish());
    Program restart(Runtime(), OneMeter(), {QStringLiteral("-hide")});
    ASSERT_TRUE(WaitUntilListening(probe, 0)) << "the restart is not a first instance";
    EXPECT_FALSE(probe.Acquire());
    EXPECT_EQ(restart.process.state(), QProcess::Running);
}

// The runtime and temporary folders are files, so no lock can be made in either.
TEST_F(HandOver, AStartWhoseLockCannotBeMadeRunsAsTheFirstInstance) {
    const QString blocked = folder.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString data = folder.filePath(QStringLiteral("data"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("TMPDIR"), blocked);
    extra.insert(QStringLiteral("XDG_DATA_HOME"), data);
    Program first(blocked, OneMeter(), {QStringLiteral("-hide")}, extra);

    // Only a first instance lists its meter, and the list's picture look-up makes the data folder.
    const QString dataFolder = data + QStringLiteral("/QUORVINE");
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(dataFolder).isDir() && first.process.state() != QProcess::NotRunning && waited.elapsed() < 10000)
        first.process.waitForFinished(10);
    EXPECT_TRUE(QFileInfo(dataFolder).isDir());
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

TEST(HideOption, IsACaseSensitiveSubstring) {
    EXPECT_TRUE(StartsHidden(QStringLiteral("-hide")));
    EXPECT_TRUE(StartsHidden(QStringLiteral("--x x-hideaway")));
    EXPECT_FALSE(StartsHidden(QStringLiteral("-HIDE")));
    EXPECT_FALSE(StartsHidden(QStringLiteral("hide")));
    EXPECT_FALSE(StartsHidden(QString()));
    char program[] = "tessun", hide[] = "-hide", other[] = "x";
    char* argv[] = {program, other, hide};
    EXPECT_EQ(CommandLineOf(3, argv), QStringLiteral("x -hide"));
}

TEST(SingleInstanceLock, ThatCannotBeMadeLeavesThisTheFirstWithoutAServer) {
    QTemporaryDir home;
    const QString blocked = home.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstance instance(QStringLiteral("CTessunApp"), blocked);
    EXPECT_TRUE(instance.Acquire());
    EXPECT_FALSE(instance.Listen());
    EXPECT_FALSE(instance.SendToRunning(32778));
}

TEST(SingleInstanceLock, IsReleasedForTheNextStart) {
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("CTessunApp"), runtime.path());
    ASSERT_TRUE(first.Acquire());
    SingleInstance second(QStringLiteral("CTessunApp"), runtime.path());
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.SendToRunning(32778)) << "no server listens yet";
    first.Release();
    EXPECT_TRUE(second.Acquire());
}

}  // namespace
}  // namespace tessun::test
