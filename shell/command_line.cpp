/*
 * Decides from the arguments how the program starts and makes the texts it prints about them.
 * Parse must come before MisuseText, which uses the program name and the parser error it leaves
 * behind. WithoutQtGuiOptions is a separate filter for starts that create no GUI application,
 * where Qt does not remove its own options.
 */
#include "shell/command_line.h"

#include <QFileInfo>

#include "resources/string_table.h"
#include "shell/tessun_app.h"

namespace tessun {

CommandLine::CommandLine()
    : hide_(QStringLiteral("hide"), LoadQString(kStringOptionHide)),
      listMeters_(QStringLiteral("list-meters"), LoadQString(kStringOptionListMeters)),
      headless_(QStringLiteral("headless"), LoadQString(kStringOptionHeadless)),
      help_({QStringLiteral("h"), QStringLiteral("help")}, LoadQString(kStringOptionHelp)),
      version_({QStringLiteral("v"), QStringLiteral("version")}, LoadQString(kStringOptionVersion)) {
    // A word after one dash is one option, as "-hide" is, never a row of single letters.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.setApplicationDescription(LoadQString(kStringCommandLineSummary));
    // Help and version are added as ordinary options, so that Parse reports them as modes like the
    // others.
    parser_.addOptions({hide_, listMeters_, headless_, help_, version_});
}

StartMode CommandLine::Parse(const QStringList& arguments) {
    program_ = arguments.isEmpty() ? QStringLiteral("tessun") : QFileInfo(arguments.first()).fileName();
    // "-hide" counts anywhere, also inside a longer word (StartsHidden), so such a word is never
    // an unknown option; the parser sees the rest.
    QStringList others;
    // The first argument is kept whatever it contains, because the parser takes the first entry as
    // the program's name and skips it; a path with "-hide" in it would otherwise shift the list.
    for (const QString& argument : arguments)
        if (others.isEmpty() || !StartsHidden(argument)) others << argument;
    // parse, unlike process, neither prints nor exits, so the caller decides what happens on an
    // error.
    if (!parser_.parse(others)) return StartMode::Misuse;
    // The order sets the precedence: "--headless --help" gives Help. Plain words that are not
    // options do not change the mode.
    if (parser_.isSet(help_)) return StartMode::Help;
    if (parser_.isSet(version_)) return StartMode::Version;
    if (parser_.isSet(listMeters_)) return StartMode::ListMeters;
    if (parser_.isSet(headless_)) return StartMode::Headless;
    return StartMode::Window;
}

QStringList WithoutQtGuiOptions(const QStringList& arguments) {
    // As QGuiApplication and QApplication document them, with one dash or two.
    static const QStringList withValue{
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("display"),
        QStringLiteral("geometry"), QStringLiteral("title"), QStringLiteral("style"), QStringLiteral("stylesheet")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                   QStringLiteral("dograb"), QStringLiteral("sync")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        // The program's name and plain words are kept as they are.
        if (i == 0 || !name.startsWith(QLatin1Char('-'))) {
            kept << name;
            continue;
        }
        // Only the copy loses its dashes; an option that stays is added in its original form.
        name.remove(0, name.startsWith(QStringLiteral("--")) ? 2 : 1);
        if (withValue.contains(name)) {
            // Skips the next argument too: "tessun -platform offscreen --headless" becomes "tessun
            // --headless". When the value is missing at the end, the loop simply stops.
            ++i;  // its value
        } else if (!flags.contains(name) && !name.startsWith(QStringLiteral("qmljsdebugger=")) &&
                   !(name.contains(QLatin1Char('=')) && withValue.contains(name.section(QLatin1Char('='), 0, 0)))) {
            kept << arguments[i];
        }
    }
    return kept;
}

QString CommandLine::HelpText() const { return parser_.helpText(); }

QString CommandLine::MisuseText() const {
    QStringList synopsis{program_};
    // Each option becomes one bracketed group, such as "[-h|--help]" or "[-hide]".
    for (const QCommandLineOption* option : {&hide_, &listMeters_, &headless_, &help_, &version_}) {
        QStringList names;
        // Single letters and -hide, the form the auto-start entry writes, take one dash.
        for (const QString& name : option->names())
            names << (name.size() == 1 || option == &hide_ ? QStringLiteral("-") : QStringLiteral("--")) + name;
        synopsis << QLatin1Char('[') + names.join(QLatin1Char('|')) + QLatin1Char(']');
    }
    // The arg call with two values fills both places in one pass, so a "%2" within the synopsis is
    // not replaced.
    return program_ + QStringLiteral(": ") + parser_.errorText() + QLatin1Char('\n') +
           LoadQString(kStringUsage).arg(synopsis.join(QLatin1Char(' ')), program_) + QLatin1Char('\n');
}

QString VersionText() { return LoadQString(kStringAppTitle) + QLatin1Char(' ') + QStringLiteral(TESSUN_VERSION); }

}  // namespace tessun
