// The data folder, created when it is missing.
#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessun {
namespace {

constexpr const char* kDataFolderName = "QUORVINE";

QString DataFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(kDataFolderName);
}

}  // namespace

bool XdgFolders::EnsureDataFolder() {
    // A mkpath that fails is not checked here; the second isDir decides, so a plain file standing
    // at the path also gives false.
    const QString path = DataFolderPath();
    if (!QFileInfo(path).isDir()) QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

// Only forms the path and creates nothing, so the folder exists only after EnsureDataFolder
// returned true.
std::string XdgFolders::DataFolder() const { return DataFolderPath().toStdString(); }

}  // namespace tessun
