/*
 * Finds the firmware file and loads it into memory if its size and then its form are accepted. The
 * constructor returns at the first check that fails, leaving the bytes empty.
 */
#include "platform/firmware_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessun {
namespace {
constexpr const char* kPathVariable = "TESSUN_FIRMWARE";
constexpr const char* kInstalledName = "velmor-tessun/firmware.bin";
}  // namespace

QString FirmwareFilePath() {
    const QString named = qEnvironmentVariable(kPathVariable);
    // A named path is returned unchecked and does not fall back to the installed file.
    if (!named.isEmpty()) return named;
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(kInstalledName));
}

FirmwareFile::FirmwareFile() : FirmwareFile(FirmwareFilePath()) {}

FirmwareFile::FirmwareFile(const QString& path) {
    if (path.isEmpty()) return;
    // The size is checked before anything is read, so no other file is ever loaded whole.
    const QFileInfo info(path);
    if (!info.exists()) return;
    // Set before the remaining checks, so Path() also names a file that was refused.
    path_ = info.absoluteFilePath().toStdString();
    if (!info.isFile() || info.size() != static_cast<qint64>(kFirmwareImageSize)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    // The extra byte reveals a file that has grown since the size check.
    const QByteArray data = file.read(static_cast<qint64>(kFirmwareImageSize) + 1);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.constData()),
                                         static_cast<size_t>(data.size()));
    if (IsFirmwareImage(bytes)) bytes_.assign(bytes.begin(), bytes.end());
}

}  // namespace tessun
