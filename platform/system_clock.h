// The system's calendar clock and its monotonic clock, in whole seconds.
#pragma once

#include <chrono>
#include <ctime>

#include "ports.h"

namespace tessun {

class SystemClock : public Clock {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

class SystemMonotonicClock : public MonotonicClock {
public:
    int64_t Seconds() const override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    }
};

}  // namespace tessun
