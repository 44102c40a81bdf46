// The desktop side of the file button: choosing a CSV file and opening a saved one.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tessun {

// How the file button reaches the desktop; tests put their own functions in.
struct CsvDesktop {
    // The chosen path, or empty when the user cancelled.
    std::function<QString(QWidget* parent, bool save, const QString& folder, const QString& defaultName)> chooseFile;
    // Shows a saved file: the desktop's default application, failing that a text editor;
    // false when neither could be started.
    std::function<bool(const QString& path)> openFile;
};

CsvDesktop& CsvDesktopHooks();

// The file dialog's filters: CSV files, then every file.
QStringList CsvNameFilters();
// The user's documents folder, made when it does not exist yet.
QString DocumentsFolder();
QString ChooseCsvFile(QWidget* parent, bool save, const QString& folder, const QString& defaultName);
bool OpenSavedFile(const QString& path);

}  // namespace tessun
