// The calendar clock of the system in whole seconds.
#pragma once

#include <ctime>

#include "ports.h"

namespace tessun {

class SystemClock : public Clock {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

}  // namespace tessun
