// Number and time texts in the C library's formats, independent of the user's locale.
#pragma once

#include <cstdint>
#include <string>

namespace tessun {

// printf-style text with the "C" locale's decimal point, whatever the process locale is.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The local time t formatted by strftime into at most 128 characters; empty when t
// cannot be converted.
std::string FormatLocalTime(int64_t t, const char* format);

}  // namespace tessun
