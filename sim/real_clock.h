// The host's clocks, for tessun-sim run in real time.
#pragma once

#include <chrono>
#include <ctime>

#include "meterlink/ports.h"

namespace tessun::sim {

// The calendar clock in whole seconds.
class RealClock : public Clock {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

// The host's monotonic clock in milliseconds, for pacing the pieces of split answers.
class SteadyMilliseconds : public Clock {
public:
    int64_t Now() const override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
};

}  // namespace tessun::sim
