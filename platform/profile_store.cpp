// The settings store on QSettings in INI format.
#include "platform/profile_store.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>

#include "resources/string_table.h"

namespace tessun {
namespace {

constexpr const char* kOrganisation = "Velmor";

QString Key(const std::string& section, const std::string& name) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(name);
}

QString StoredText(const QVariant& value) {
    // A hand-edited value with a bare comma reads back as a list; keep it as the text it was.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

}  // namespace

QString ProfileFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QLatin1String(kOrganisation) + QLatin1Char('/') + LoadQString(kStringAppTitle) +
           QStringLiteral(".conf");
}

std::optional<uint32_t> ParseProfileNumber(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

SettingsProfileStore::SettingsProfileStore() = default;
SettingsProfileStore::~SettingsProfileStore() = default;

// A stat tells whether the file changed: far cheaper than opening it, which the window's
// refreshes would otherwise do for every meter's name.
QSettings& SettingsProfileStore::ReadSettings() {
    const QString path = ProfileFilePath();
    struct stat info {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    const std::array<int64_t, 4> stamp{exists, exists ? static_cast<int64_t>(info.st_size) : 0,
                                       exists ? static_cast<int64_t>(info.st_mtim.tv_sec) : 0,
                                       exists ? static_cast<int64_t>(info.st_mtim.tv_nsec) : 0};
    if (!read_ || path != readPath_ || stamp != readStamp_) {
        read_.reset();
        read_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
        readPath_ = path;
        readStamp_ = stamp;
    }
    return *read_;
}

uint32_t SettingsProfileStore::GetProfileInt(const std::string& section, const std::string& name,
                                             uint32_t fallback) {
    const QVariant value = ReadSettings().value(Key(section, name));
    if (!value.isValid()) return fallback;
    return ParseProfileNumber(StoredText(value)).value_or(fallback);
}

// A value is written only when it changes: writing rewrites the whole file, and a file that a
// person edited keeps its layout for as long as nothing in it changes.
void SettingsProfileStore::WriteProfileInt(const std::string& section, const std::string& name, uint32_t value) {
    read_.reset();  // a write within the file's time resolution would leave its stamp as it was
    QSettings settings(ProfileFilePath(), QSettings::IniFormat);
    const QVariant stored = settings.value(Key(section, name));
    if (stored.isValid() && ParseProfileNumber(StoredText(stored)) == value) return;
    settings.setValue(Key(section, name), QString::number(value));
}

std::string SettingsProfileStore::GetProfileString(const std::string& section, const std::string& name,
                                                   const std::string& fallback) {
    const QVariant value = ReadSettings().value(Key(section, name));
    if (!value.isValid()) return fallback;
    return StoredText(value).toStdString();
}

void SettingsProfileStore::WriteProfileString(const std::string& section, const std::string& name,
                                              const std::string& value) {
    read_.reset();
    QSettings settings(ProfileFilePath(), QSettings::IniFormat);
    const QString text = QString::fromStdString(value);
    const QVariant stored = settings.value(Key(section, name));
    if (stored.isValid() && StoredText(stored) == text) return;
    settings.setValue(Key(section, name), text);
}

}  // namespace tessun
