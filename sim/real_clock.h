// The host's calendar clock in whole seconds, for tessun-sim run in real time.
#pragma once

#include <ctime>

#include "ports.h"

namespace tessun::sim {

class RealClock : public Clock {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

}  // namespace tessun::sim
