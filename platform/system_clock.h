// The system's calendar clock in whole seconds and its monotonic clock in milliseconds.
#pragma once

#include <chrono>
#include <ctime>

#include "meterlink/ports.h"

namespace tessun {

class SystemClock : public Clock {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

class SystemMonotonicClock : public MonotonicClock {
public:
    int64_t Milliseconds() const override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
};

}  // namespace tessun
