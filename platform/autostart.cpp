// The autostart entry: present exactly while auto-start is on.
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

#include "resources/string_table.h"

namespace tessun {
namespace {

// Characters that take a backslash inside a quoted Exec argument.
constexpr QStringView kEscapedInQuotes = u"\"`$\\";

// The string-value escapes of a desktop entry, applied after the quoting.
struct ValueEscape {
    char16_t character;
    const char16_t* replacement;
};
constexpr ValueEscape kValueEscapes[] = {
    {u'\\', u"\\\\"}, {u'\n', u"\\n"}, {u'\t', u"\\t"}, {u'\r', u"\\r"}};

// One quoted argument of an Exec key; a literal percent sign is doubled.
QString QuoteArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (kEscapedInQuotes.contains(c)) quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%')) quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QString EscapeValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        const auto* rule = std::find_if(std::begin(kValueEscapes), std::end(kValueEscapes),
                                        [c](const ValueEscape& e) { return e.character == c.unicode(); });
        if (rule != std::end(kValueEscapes))
            escaped += QString::fromUtf16(rule->replacement);
        else
            escaped += c;
    }
    return escaped;
}

// The running program's file. A package upgrade replaces that file under the running program,
// and the link then names it with " (deleted)" behind; the path itself holds the new program.
QString ProgramPath() {
    const QString replaced = QStringLiteral(" (deleted)");
    QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (path.endsWith(replaced) && !QFileInfo::exists(path)) path.chop(replaced.size());
    return path;
}

QByteArray EntryText(const QString& programPath) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Version=1.0\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(EscapeValue(LoadQString(kStringAppTitle)), AutoStartExec(programPath));
    return text.toUtf8();
}

}  // namespace

QString AutoStartEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/QUORVINE.desktop");
}

QString AutoStartExec(const QString& programPath) {
    return EscapeValue(QuoteArgument(programPath) + QStringLiteral(" -hide"));
}

bool QueryAutoStart() { return QFileInfo::exists(AutoStartEntryPath()); }

void StoreAutoStart(bool on) {
    const QString path = AutoStartEntryPath();
    if (!on) {
        QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(EntryText(ProgramPath()));
    file.commit();
}

}  // namespace tessun
