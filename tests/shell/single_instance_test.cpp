// One instance per user: a second start of the real program hands over and ends with 0.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/shell/shell_fixture.h"
#include "platform/single_instance.h"
#include "shell/tab_control.h"
#include "shell/tessun_app.h"

namespace tessun::test {
namespace {

// Runs the program with the given runtime folder and arguments.
class Program {
public:
    // runtime: null for none; extra: further variables of the program's environment.
    Program(const QString& runtime, const QString& meters, QStringList arguments = {},
            const QProcessEnvironment& extra = {}, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (runtime.isNull())
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TESSUN_METERS"), meters);
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(channels);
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
    dlg->OnTrayAvailability(TrayHosts{.xembed = true});  // with a tray, closing hides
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

// The user "nobody", for folders and connections of another user; null when it is unknown
// or this test cannot act as another user.
const passwd* OtherUser() {
    const passwd* nobody = ::getpwnam("nobody");
    return ::geteuid() == 0 && nobody && nobody->pw_uid != 0 ? nobody : nullptr;
}

// Without a runtime folder, another user who made this user's folder in the shared temporary
// folder first can neither keep the program from starting nor receive its hand-over.
TEST_F(HandOver, AnotherUsersFolderInTheTemporaryFolderKeepsNoStartFromRunning) {
    const passwd* other = OtherUser();
    if (!other) GTEST_SKIP() << "needs root to make a folder of another user";
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    const QString taken = temporary + QStringLiteral("/tessun-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chmod(qPrintable(temporary), 0777), 0);
    ASSERT_EQ(::chown(qPrintable(taken), other->pw_uid, other->pw_gid), 0);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("TMPDIR"), temporary);
    extra.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));

    Program first(QString(), OneMeter(), {QStringLiteral("-hide")}, extra, QProcess::ForwardedOutputChannel);
    Program second(QString(), OneMeter(), {QStringLiteral("-hide")}, extra, QProcess::ForwardedOutputChannel);
    QString errors[2];
    QElapsedTimer waited;
    waited.start();
    const auto warned = [&](int i) { return errors[i].contains(QStringLiteral("running without the single-instance")); };
    while (!(warned(0) && warned(1)) && waited.elapsed() < 10000) {
        int i = 0;
        for (Program* p : {&first, &second}) {
            p->process.waitForReadyRead(10);
            errors[i++] += QString::fromLocal8Bit(p->process.readAllStandardError());
        }
    }
    EXPECT_TRUE(warned(0)) << qPrintable(errors[0]);
    EXPECT_TRUE(warned(1)) << qPrintable(errors[1]);
    EXPECT_TRUE(errors[0].contains(taken)) << qPrintable(errors[0]);
    EXPECT_FALSE(second.Finish(500)) << "the second start does not hand over to a folder it cannot trust";
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_TRUE(QDir(taken).isEmpty()) << "nothing of the program's in the other user's folder";
}

TEST(SingleInstanceFolder, ThatAnotherUserCouldReachIsNotUsed) {
    QTemporaryDir home;
    const QString target = home.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chmod(qPrintable(target), 0700), 0);
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        bool link;  // a link to a private folder of this user stands in the folder's place
        FolderCheck expected;
    };
    const Case cases[] = {
        {"a folder open to the group and others", 0755, false, false, FolderCheck::OpenToOthers},
        {"a folder that its owner cannot enter", 0600, false, false, FolderCheck::OpenToOthers},
        {"a folder of another user", 0700, true, false, FolderCheck::OtherOwner},
        {"a link to a private folder", 0700, false, true, FolderCheck::NotAFolder},
    };
    int n = 0;
    for (const Case& c : cases) {
        const passwd* other = OtherUser();
        if (c.otherOwner && !other) continue;
        const QString path = home.filePath(QStringLiteral("case%1").arg(n++));
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, path));
        } else {
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_EQ(::chmod(qPrintable(path), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(qPrintable(path), other->pw_uid, other->pw_gid), 0);
            }
        }
        EXPECT_EQ(CheckPrivateFolder(path), c.expected) << c.what;
        SingleInstance first(QStringLiteral("CTessunApp"), path);
        SingleInstance second(QStringLiteral("CTessunApp"), path);
        EXPECT_TRUE(first.Acquire()) << c.what;
        EXPECT_FALSE(first.Listen()) << c.what;
        EXPECT_TRUE(second.Acquire()) << c.what << ": no lock was taken there";
        EXPECT_FALSE(QFileInfo::exists(first.ServerPath() + QStringLiteral(".lock"))) << c.what;
    }
    EXPECT_TRUE(QDir(target).isEmpty());
}

// Without a runtime folder the lock goes into a folder of the user's own, made with mode 0700.
TEST(SingleInstanceFolder, WithoutARuntimeFolderIsMadePrivateInTheTemporaryFolder) {
    QTemporaryDir temporary;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    const mode_t mask = ::umask(0);  // the folder's mode does not depend on the user's mask
    SingleInstance instance;
    const bool acquired = instance.Acquire();
    ::umask(mask);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", tmpdir);

    const QString expected = temporary.filePath(QStringLiteral("tessun-%1").arg(::geteuid()));
    EXPECT_TRUE(acquired);
    struct stat status {};
    ASSERT_EQ(::lstat(qPrintable(expected), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(instance.ServerPath(), expected + QStringLiteral("/CTessunApp"));
    EXPECT_TRUE(instance.Listen());
}

// Connects to the server as another user and sends the command; the child's exit status says
// whether the connection and the write went through.
int SendAsOtherUser(const passwd& other, const QString& serverPath, const char* line) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, qPrintable(serverPath), sizeof address.sun_path - 1);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(other.pw_gid) != 0 || ::setuid(other.pw_uid) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        const ssize_t length = static_cast<ssize_t>(std::strlen(line));
        ::_exit(::write(fd, line, length) == length ? 0 : 4);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstancePeer, AConnectionFromAnotherUserIsDroppedUnread) {
    const passwd* other = OtherUser();
    if (!other) GTEST_SKIP() << "needs root to connect as another user";
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("CTessunApp"), runtime.path());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QSignalSpy received(&first, &SingleInstance::commandReceived);
    // Opened up after the checks, so that the other user's connection reaches the server at all.
    ASSERT_EQ(::chmod(qPrintable(runtime.path()), 0711), 0);
    ASSERT_EQ(::chmod(qPrintable(first.ServerPath()), 0777), 0);
    ASSERT_EQ(SendAsOtherUser(*other, first.ServerPath(), "32778\n"), 0);

    // A command of this user's, taken after the other user's connection.
    SingleInstance second(QStringLiteral("CTessunApp"), runtime.path());
    ASSERT_TRUE(second.SendToRunning(5));
    while (received.isEmpty() && received.wait(2000)) {}
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toInt(), 5);
}

// The server takes lines, however the bytes arrive: a command split over two writes is one
// command, two in one write are two.
TEST(SingleInstanceServer, TakesCommandsByLineWhateverTheChunks) {
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("CTessunApp"), runtime.path());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QSignalSpy received(&first, &SingleInstance::commandReceived);
    const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first.ServerPath());
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto sendNow = [&](const char* bytes) {
        ASSERT_EQ(::send(peer, bytes, std::strlen(bytes), 0), static_cast<ssize_t>(std::strlen(bytes)));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    sendNow("1");
    EXPECT_TRUE(received.isEmpty()) << "a line without its end is no command yet";
    sendNow("2\n7\n");
    ::close(peer);
    while (received.size() < 2 && received.wait(2000)) {}
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(0).at(0).toInt(), 12);
    EXPECT_EQ(received.at(1).at(0).toInt(), 7);
}

// A later start's activation token arrives with its command, and with that command only.
TEST(SingleInstanceToken, TravelsWithItsCommandOnly) {
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("CTessunApp"), runtime.path());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QSignalSpy received(&first, &SingleInstance::commandReceived);
    SingleInstance later(QStringLiteral("CTessunApp"), runtime.path());
    struct Send {
        int command;
        QString token;
    };
    const Send sends[] = {{kCmdRealTimePage, QStringLiteral("weston-7_a.b=c")},
                          {kCmdRealTimePage, QString()},
                          {5, QStringLiteral("second")}};
    for (const Send& send : sends) {
        const qsizetype before = received.size();
        ASSERT_TRUE(later.SendToRunning(send.command, send.token));
        while (received.size() == before && received.wait(2000)) {}
        ASSERT_EQ(received.size(), before + 1) << send.command;
        EXPECT_EQ(received.last().at(0).toInt(), send.command);
        EXPECT_EQ(received.last().at(1).toString(), send.token) << send.command;
    }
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
