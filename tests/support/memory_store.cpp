/*
 * Keeps settings in a map keyed by section and name, with each value held as text, so integers are
 * formatted on writing and parsed again on reading. Reading an absent key returns the caller's
 * fallback and stores nothing.
 */
#include "tests/support/memory_store.h"

namespace tessun::test {

uint32_t MemoryStore::GetProfileInt(const std::string& section, const std::string& name, uint32_t fallback) {
    const auto it = values.find({section, name});
    // The fallback is returned before stoul runs, which throws on text without a leading number.
    return it == values.end() ? fallback : static_cast<uint32_t>(std::stoul(it->second));
}

void MemoryStore::WriteProfileInt(const std::string& section, const std::string& name, uint32_t value) {
    values[{section, name}] = std::to_string(value);
}

std::string MemoryStore::GetProfileString(const std::string& section, const std::string& name,
                                          const std::string& fallback) {
    const auto it = values.find({section, name});
    return it == values.end() ? fallback : it->second;
}

void MemoryStore::WriteProfileString(const std::string& section, const std::string& name, const std::string& value) {
    values[{section, name}] = value;
}

}  // namespace tessun::test
