// The program's command line: whether it opens the window, runs headless, lists the meters, or
// only prints.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace tessun {

enum class StartMode { Window, ListMeters, Headless, Help, Version, Misuse };

// The exit status of a start with an option the program does not know.
inline constexpr int kExitMisuse = 2;

class CommandLine {
public:
    CommandLine();

    // arguments: the whole command line, the program's name first.
    StartMode Parse(const QStringList& arguments);

    // Every option with its description; names the program as the running application does.
    QString HelpText() const;
    // After Misuse: what was wrong and a one-line usage.
    QString MisuseText() const;

private:
    QCommandLineParser parser_;
    QString program_;
    const QCommandLineOption hide_;
    const QCommandLineOption listMeters_;
    const QCommandLineOption headless_;
    const QCommandLineOption help_;
    const QCommandLineOption version_;
};

// The arguments without the options that a GUI application of Qt takes for itself (-platform,
// -style, -display, ...), with their values: a start that makes no window still accepts them.
QStringList WithoutQtGuiOptions(const QStringList& arguments);

// The version line: the application title and the version of this build.
QString VersionText();

}  // namespace tessun
