// The settings of a test: a profile store in memory, by section and value name.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "meterlink/ports.h"

namespace tessun::test {

class MemoryStore : public ProfileStore {
public:
    uint32_t GetProfileInt(const std::string& section, const std::string& name, uint32_t fallback) override;
    void WriteProfileInt(const std::string& section, const std::string& name, uint32_t value) override;
    std::string GetProfileString(const std::string& section, const std::string& name,
                                 const std::string& fallback) override;
    void WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override;

    // Numbers are kept as their decimal text, as the program's settings file keeps them.
    std::map<std::pair<std::string, std::string>, std::string> values;
};

}  // namespace tessun::test
