// The command line: which mode each start takes, the help and usage texts, and a start with an
// unknown option, which neither opens a window nor reaches the single-instance lock.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <cctype>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/single_instance.h"
#include "resources/string_table.h"
#include "shell/tessun_app.h"

namespace tessun {
namespace {

struct StartCase {
    const char* label;
    QStringList arguments;  // after the program's name
    StartMode mode;
    bool hidden;
    // GoogleTest finds this function through the type and prints the label when a case fails;
    // without it the message would show the raw bytes of the struct.
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }
};

class StartModeTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartModeTest, FollowsTheArguments) {
    const StartCase& c = GetParam();
    CommandLine commandLine;
    // Parse() expects the program's name as the first entry, so it is put in front here and the
    // table leaves it out.
    EXPECT_EQ(commandLine.Parse(QStringList{QStringLiteral("/usr/bin/tessun")} + c.arguments), c.mode);
    // Hiding is decided from the joined argument text, apart from the parsed mode. That is why a
    // row can expect Misuse and hidden together, as "-hide -x" does.
    EXPECT_EQ(StartsHidden(c.arguments.join(QLatin1Char(' '))), c.hidden);
}

const auto S = [](const char* text) { return QString::fromUtf8(text); };

// Where arguments compete, the table fixes the winner: an unknown option beats help, help beats
// version, and listing beats headless. "-hide" counts anywhere in the text, even in "x-hide", but
// only in small letters. "-hv" is one unknown option, not -h and -v, and words without a dash do
// not change the mode.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartModeTest,
    ::testing::Values(
        StartCase{"nothing", {}, StartMode::Window, false},
        StartCase{"hide", {S("-hide")}, StartMode::Window, true},
        StartCase{"hide with two dashes", {S("--hide")}, StartMode::Window, true},
        StartCase{"hide inside a longer option", {S("-hideaway")}, StartMode::Window, true},
        StartCase{"hide inside a word", {S("x-hide")}, StartMode::Window, true},
        StartCase{"hide in capitals is unknown", {S("-HIDE")}, StartMode::Misuse, false},
        StartCase{"hide without its dash is ignored", {S("hide")}, StartMode::Window, false},
        StartCase{"help", {S("--help")}, StartMode::Help, false},
        StartCase{"help short", {S("-h")}, StartMode::Help, false},
        StartCase{"help before version", {S("--version"), S("--help")}, StartMode::Help, false},
        StartCase{"version", {S("--version")}, StartMode::Version, false},
        StartCase{"version short", {S("-v")}, StartMode::Version, false},
        StartCase{"list meters", {S("--list-meters")}, StartMode::ListMeters, false},
        StartCase{"list meters, hidden", {S("-hide"), S("--list-meters")}, StartMode::ListMeters, true},
        StartCase{"headless", {S("--headless")}, StartMode::Headless, false},
        StartCase{"listing wins over headless", {S("--headless"), S("--list-meters")}, StartMode::ListMeters, false},
        StartCase{"unknown long option", {S("--bogus")}, StartMode::Misuse, false},
        StartCase{"unknown beside hide", {S("-hide"), S("-x")}, StartMode::Misuse, true},
        StartCase{"unknown beside help", {S("--help"), S("--bogus")}, StartMode::Misuse, false},
        StartCase{"option with a value", {S("--list-meters=1")}, StartMode::Misuse, false},
        StartCase{"single-letter options are not combined", {S("-hv")}, StartMode::Misuse, false},
        StartCase{"a file name is ignored", {S("meter.csv")}, StartMode::Window, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs each to
        // be unique. "list meters, hidden" becomes "listmetershidden", so two labels must differ
        // in more than blanks and punctuation. The cast is needed because isalnum() is undefined
        // for negative char values.
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(CommandLineTexts, HelpDescribesEveryOptionAndMisuseNamesTheFaultAndTheUsage) {
    CommandLine commandLine;
    ASSERT_EQ(commandLine.Parse({QStringLiteral("/usr/bin/tessun"), QStringLiteral("--help")}), StartMode::Help);
    const QString help = commandLine.HelpText();
    // The texts are loaded by their ids, so rewording one does not break the test, but an option
    // whose description is missing from the help does.
    for (int id : {kStringCommandLineSummary, kStringOptionHide, kStringOptionListMeters, kStringOptionHeadless, kStringOptionHelp,
                   kStringOptionVersion})
        EXPECT_TRUE(help.contains(LoadQString(id))) << id << qPrintable(help);

    // The same object parses a second time, so the misuse text must describe the latest call and
    // not the help request before it.
    ASSERT_EQ(commandLine.Parse({QStringLiteral("/usr/bin/tessun"), QStringLiteral("--bogus")}), StartMode::Misuse);
    const QString misuse = commandLine.MisuseText();
    EXPECT_TRUE(misuse.startsWith(QStringLiteral("tessun: "))) << qPrintable(misuse);
    // The option is named without its dashes: "--bogus" is reported as 'bogus'.
    EXPECT_TRUE(misuse.contains(QStringLiteral("'bogus'"))) << qPrintable(misuse);
    EXPECT_TRUE(misuse.contains(QStringLiteral("tessun [-hide] [--list-meters] [--headless] [-h|--help] [-v|--version]")))
        << qPrintable(misuse);
    EXPECT_TRUE(misuse.endsWith(QLatin1Char('\n')));
    // The full text is fixed here, so a new version number has to be changed in this line too.
    EXPECT_EQ(VersionText(), QStringLiteral("Velmor Tessun 1.2.0"));
}

// The built program, started with no display to open and the given platform, while the test
// holds the single-instance lock and takes hand-overs: a start that went on to the window would
// fail without a display or hand over to the test.
class CommandLineProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The lock has to be held before listening starts, and both must be in place before a
        // program is run. If either fails, the assertion ends the test before its body.
        ASSERT_TRUE(running.Acquire());
        ASSERT_TRUE(running.Listen());
    }
    // Run() blocks without running the test's event loop, so a hand-over sent meanwhile gets its
    // turn only in this wait. Each passing test therefore takes these 200 ms.
    void TearDown() override { EXPECT_FALSE(handedOver.wait(200)); }

    struct Outcome {
        // -1 stays when the program did not end by itself in time or crashed, so such a run cannot
        // pass for exit code 0.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Outcome Run(const QStringList& arguments, const QString& platform) {
        // The child inherits the environment except for what could lead it to a real display or
        // bring in the caller's own TESSUN_METERS. Its runtime folder is the one that holds the
        // test's lock, so a start that went too far would meet that lock and not one of the user's
        // session.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TESSUN_METERS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TESSUN_PROGRAM), arguments);
        Outcome outcome;
        // This is also the path when the program could not be started at all. After a kill the
        // second wait lets the process end before the QProcess is destroyed, and the outcome goes
        // back with -1 and empty texts.
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
            return outcome;
        }
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to
        // -1.
        outcome.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        outcome.out = QString::fromLocal8Bit(program.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(program.readAllStandardError());
        return outcome;
    }

    // The order of these three matters: the instance takes its folder from runtime and the spy
    // watches the instance. They are built from top to bottom and destroyed in reverse, so the
    // folder outlives the lock inside it.
    QTemporaryDir runtime;
    SingleInstance running{QStringLiteral("CTessunApp"), runtime.path()};
    QSignalSpy handedOver{&running, &SingleInstance::commandReceived};
};

// Qt's own options are Qt's: they reach neither the parser nor the misuse text.
TEST_F(CommandLineProgram, AnUnknownOptionExitsWithTwoAndTheUsageBeforeAnyLock) {
    // The third list mixes in Qt's options with values of their own. "Fusion" and "640x480" have
    // to be consumed together with their options, leaving only "--bogus" to complain about.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("-hide"), QStringLiteral("-HIDE")},
          QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-qwindowgeometry"),
                      QStringLiteral("640x480"), QStringLiteral("--bogus")}}) {
        // The offscreen platform works without a display, so a start that wrongly went on would
        // not simply fail there; it would get as far as the lock, and TearDown() would see the
        // hand-over.
        const Outcome o = Run(arguments, QStringLiteral("offscreen"));
        EXPECT_EQ(o.exitCode, kExitMisuse) << qPrintable(arguments.join(' ')) << qPrintable(o.err);
        EXPECT_TRUE(o.out.isEmpty());
        // One check serves all the lists, so it accepts either name: 'HIDE' comes from the second
        // list and 'bogus' from the other two.
        EXPECT_TRUE(o.err.contains(QStringLiteral("tessun: Unknown option 'bogus'.")) ||
                    o.err.contains(QStringLiteral("'HIDE'")))
            << qPrintable(o.err);
        EXPECT_TRUE(o.err.contains(QStringLiteral("[--list-meters]"))) << qPrintable(o.err);
        EXPECT_FALSE(o.err.contains(QStringLiteral("Fusion")) || o.err.contains(QStringLiteral("qwindowgeometry")))
            << qPrintable(o.err);
    }
}

// The printing modes need no display even where the session names the X platform, and take
// Qt's own options beside theirs.
TEST_F(CommandLineProgram, ThePrintingModesTakeQtsOptionsAndNeedNoDisplay) {
    struct PrintCase {
        QStringList arguments;
        QString start;  // of the output
    };
    const QString version = VersionText();
    // Qt's options are tried with one dash and with two, and before each printing option, so they
    // must be taken out before the program's own parsing.
    for (const PrintCase& c :
         {PrintCase{{QStringLiteral("--version")}, version},
          PrintCase{{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, version},
          PrintCase{{QStringLiteral("--platform"), QStringLiteral("xcb"), QStringLiteral("-v")}, version},
          PrintCase{{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-stylesheet"),
                     QStringLiteral("none.qss"), QStringLiteral("--help")},
                    QStringLiteral("Usage: ")}}) {
        // The X platform cannot start without DISPLAY, so a run that loaded it would end with an
        // error. Exit code 0, and no message from Qt's "qt.qpa" logging categories, show that the
        // printing modes finish without it.
        const Outcome o = Run(c.arguments, QStringLiteral("xcb"));
        EXPECT_EQ(o.exitCode, 0) << qPrintable(c.arguments.join(' ')) << qPrintable(o.err);
        // Only the start is compared, because the help goes on with the options after "Usage: ".
        EXPECT_TRUE(o.out.startsWith(c.start)) << qPrintable(c.arguments.join(' ')) << qPrintable(o.out);
        EXPECT_FALSE(o.err.contains(QStringLiteral("qt.qpa"))) << qPrintable(o.err);
    }
}

}  // namespace
}  // namespace tessun
