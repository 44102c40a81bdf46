// The meter's name area holds UTF-16LE text; command lines and tests speak UTF-8.
#pragma once

#include <string>

namespace tessun::sim {

// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);

}  // namespace tessun::sim
