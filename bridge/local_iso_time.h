// Calendar times as ISO 8601 local time with the UTC offset, through the C library so that
// TZ governs them as it does every local time of the program.
#pragma once

#include <cstdint>
#include <string>

namespace tessun {

// "2025-06-10T12:00:15+09:00"
std::string LocalIsoTime(int64_t t);

}  // namespace tessun
