/*
 * Checks that switching auto-start on and off creates and deletes one desktop entry under the
 * configuration home. The fixture's tests call StoreAutoStart, then compare what QueryAutoStart
 * says with the entry file itself. One test has a separate probe program store the entry after its
 * own file was replaced. The parameterised suite at the end calls AutoStartExec alone and checks
 * its quoting without touching a file.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/platform/xdg_fixture.h"

namespace tessun {
namespace {

class AutoStartTest : public test::XdgFixture {
protected:
    QString Entry() const { return ConfigHome() + QStringLiteral("/autostart/QUORVINE.desktop"); }
};

TEST_F(AutoStartTest, OnWritesAValidEntryThatStartsThisProgramHidden) {
    EXPECT_FALSE(QueryAutoStart());
    StoreAutoStart(true);
    EXPECT_TRUE(QueryAutoStart());
    EXPECT_EQ(AutoStartEntryPath(), Entry());
    const QString text = QString::fromUtf8(ReadFile(Entry()));
    // StoreAutoStart runs inside this process, so the path expected in the entry is the test
    // binary's own.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\" -hide\n")))
        << qPrintable(text);

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "scripts/setup.sh installs desktop-file-utils";
    QProcess validate;
    validate.start(validator, {Entry()});
    ASSERT_TRUE(validate.waitForFinished(5000));
    // The message is evaluated only when the comparison fails, so on success the output is still
    // unread for the next check, which also refuses remarks made with exit code 0.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());
}

TEST_F(AutoStartTest, OffDeletesTheEntry) {
    StoreAutoStart(true);
    StoreAutoStart(false);
    EXPECT_FALSE(QueryAutoStart());
    EXPECT_FALSE(QFile::exists(Entry()));
    StoreAutoStart(false);
    EXPECT_FALSE(QueryAutoStart());
}

TEST_F(AutoStartTest, AnEntryWithForeignContentCountsAsOnAndOffDeletesIt) {
    WriteFile(Entry(), QByteArray(100000, 'x'));
    EXPECT_TRUE(QueryAutoStart());
    // Presence alone decides: neither 100000 bytes of junk nor an empty file reads as off.
    WriteFile(Entry(), QByteArray());
    EXPECT_TRUE(QueryAutoStart());
    StoreAutoStart(false);
    EXPECT_FALSE(QueryAutoStart());
}

TEST_F(AutoStartTest, AnUnwritableFolderChangesNothing) {
    ::setenv("XDG_CONFIG_HOME", qPrintable(BlockedHome()), 1);
    StoreAutoStart(true);
    EXPECT_FALSE(QueryAutoStart());
    StoreAutoStart(false);
    EXPECT_FALSE(QueryAutoStart());
}

// The entry names the program's own path even after that file was replaced under the running
// program (renamed over, as dpkg installs an upgrade).
TEST_F(AutoStartTest, NamesTheProgramsPathAfterItsFileWasReplaced) {
    const QTemporaryDir bin;
    const QString installed = bin.filePath(QStringLiteral("tessun"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(AUTOSTART_PROBE), installed));
    QProcess probe;
    probe.start(installed, {});
    // The probe has to be running from the old file before the rename. It then blocks in getline,
    // so the entry is stored only after the newline below.
    ASSERT_TRUE(probe.waitForStarted(5000));
    ASSERT_TRUE(QFile::copy(QStringLiteral(AUTOSTART_PROBE), installed + QStringLiteral(".new")));
    // Renaming within one folder swaps the name to a new file while the probe keeps running the
    // old one. Linux then reports the probe's /proc/self/exe with " (deleted)" appended, which
    // must not reach the entry.
    ASSERT_EQ(::rename(qPrintable(installed + QStringLiteral(".new")), qPrintable(installed)), 0);
    probe.write("\n");
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(10000));
    ASSERT_EQ(probe.exitCode(), 0);
    const QString text = QString::fromUtf8(ReadFile(Entry()));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + installed + QStringLiteral("\" -hide\n")))
        << qPrintable(text);
}

struct ExecCase {
    const char* label;
    const char* path;
    const char* exec;
    friend void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.label; }
};

class AutoStartExecTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(AutoStartExecTest, QuotesThePathByTheDesktopEntryRules) {
    EXPECT_EQ(AutoStartExec(QString::fromUtf8(GetParam().path)).toStdString(), GetParam().exec);
}

// Two escapes stack up. Quoting puts a backslash before a dollar, backtick, double quote or
// backslash, and the entry's string form then doubles each backslash, so one backslash in a path
// ends as four. A percent sign is doubled, and a line break becomes a backslash and n.
INSTANTIATE_TEST_SUITE_P(
    Paths, AutoStartExecTest,
    ::testing::Values(ExecCase{"plain", "/usr/bin/tessun", R"("/usr/bin/tessun" -hide)"},
                      ExecCase{"spaces and kanji", "/opt/my app/電力/tessun", R"("/opt/my app/電力/tessun" -hide)"},
                      ExecCase{"dollar and backtick", "/a$b`c", R"("/a\\$b\\`c" -hide)"},
                      ExecCase{"double quote", "/a\"b", R"("/a\\"b" -hide)"},
                      ExecCase{"backslash", "/a\\b", R"("/a\\\\b" -hide)"},
                      ExecCase{"percent", "/100%/x", R"("/100%%/x" -hide)"},
                      ExecCase{"line break", "/a\nb", R"("/a\nb" -hide)"}));

}  // namespace
}  // namespace tessun
