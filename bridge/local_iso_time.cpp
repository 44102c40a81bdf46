/*
 * Formats a time through localtime_r, taking the offset from the same result as the fields.
 */
#include "bridge/local_iso_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tessun {

std::string LocalIsoTime(int64_t t) {
    const std::time_t seconds = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    char text[64];
    // The sign is printed apart from the absolute values: -210 minutes gives -03:30, and -30 keeps
    // its minus in -00:30.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return text;
}

}  // namespace tessun
