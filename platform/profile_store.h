// The settings store: an INI file ("Velmor/Velmor Tessun.conf" in the user's configuration
// folder), one group per section, numbers as decimal text, texts as UTF-8.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "meterlink/ports.h"

class QSettings;

namespace tessun {

// The settings file's path under the current $XDG_CONFIG_HOME (or ~/.config).
QString ProfileFilePath();

class SettingsProfileStore : public ProfileStore {
public:
    SettingsProfileStore();
    ~SettingsProfileStore() override;
    // A value written elsewhere is seen at the next read: reads keep the file open only while it
    // is as it was when it was opened; every write opens it afresh.
    uint32_t GetProfileInt(const std::string& section, const std::string& name, uint32_t fallback) override;
    void WriteProfileInt(const std::string& section, const std::string& name, uint32_t value) override;
    std::string GetProfileString(const std::string& section, const std::string& name,
                                 const std::string& fallback) override;
    void WriteProfileString(const std::string& section, const std::string& name,
                            const std::string& value) override;

private:
    // The file as reads see it: opened again when its path, size or modification time changed.
    QSettings& ReadSettings();

    std::unique_ptr<QSettings> read_;
    QString readPath_;
    std::array<int64_t, 4> readStamp_{};  // exists, size, modification seconds and nanoseconds
};

// The number a stored text holds when it is plain decimal and fits 32 bits.
std::optional<uint32_t> ParseProfileNumber(const QString& text);

}  // namespace tessun
