#include "views/csv_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tessun {

namespace {

// Text editors tried in this order when the desktop has no application for the file.
constexpr const char* kTextEditors[] = {"gnome-text-editor", "gedit", "kwrite", "kate", "mousepad",
                                        "pluma", "xed", "featherpad", "leafpad"};

}  // namespace

CsvDesktop& CsvDesktopHooks() {
    static CsvDesktop hooks{ChooseCsvFile, OpenSavedFile};
    return hooks;
}

// The bracketed part is the dialog's pattern list: "*" so that names without a dot show too.
QStringList CsvNameFilters() { return {QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")}; }

QString DocumentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A new account may have no documents folder yet; a save into it would be lost without a word.
    QDir().mkpath(folder);
    return folder;
}

QString ChooseCsvFile(QWidget* parent, bool save, const QString& folder, const QString& defaultName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilters(CsvNameFilters());
    dialog.setDirectory(folder);
    if (!defaultName.isEmpty()) dialog.selectFile(QDir(folder).filePath(defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

bool OpenSavedFile(const QString& path) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
    // The path goes to the editor as one argument, never through a shell.
    for (const char* editor : kTextEditors) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(editor));
        if (!program.isEmpty() && QProcess::startDetached(program, {path})) return true;
    }
    return false;
}

}  // namespace tessun
