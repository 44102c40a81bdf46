// UTF-8 and UTF-16 conversions for the meter's name area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessun {

// Malformed, overlong or surrogate sequences and lone surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace tessun
