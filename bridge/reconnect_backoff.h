// The wait before the next attempt to reach the broker: 1 s after a connection stood, then
// doubling with every failed attempt up to a minute.
#pragma once

#include <algorithm>

namespace tessun {

inline constexpr int kFirstBackoffSeconds = 1;
inline constexpr int kLongestBackoffSeconds = 60;

constexpr int NextBackoffSeconds(int current) {
    return std::min(current * 2, kLongestBackoffSeconds);
}

}  // namespace tessun
