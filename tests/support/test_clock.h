// The one clock of every test and benchmark: the calendar (whole seconds) and the monotonic clock
// (milliseconds), set and stepped by the test.
#pragma once

#include <cstdint>

#include "meterlink/ports.h"

namespace tessun::test {

// Both sides run together as time passes. StepCalendar moves the calendar alone, as a clock set
// by hand does; Meter() is the calendar without such steps, the time a simulated meter lives by.
class TestClock : public Clock, public MonotonicClock {
public:
    static constexpr int64_t kStart = 1'700'000'000;

    explicit TestClock(int64_t seconds = kStart) : milliseconds_(seconds * 1000) {}
    TestClock(const TestClock&) = delete;  // Meter() refers to this one
    TestClock& operator=(const TestClock&) = delete;
    int64_t Now() const override { return Unstepped() + calendarStep_; }
    int64_t Milliseconds() const override { return milliseconds_; }

    // Both sides at the start of this second, the calendar's steps forgotten.
    void Set(int64_t seconds) {
        milliseconds_ = seconds * 1000;
        calendarStep_ = 0;
    }
    void Pass(int64_t seconds) { milliseconds_ += seconds * 1000; }
    void PassMilliseconds(int64_t milliseconds) { milliseconds_ += milliseconds; }
    void Tick() { milliseconds_ += 100; }  // one of the owner's 100 ms ticks
    void StepCalendar(int64_t seconds) { calendarStep_ += seconds; }
    const Clock& Meter() const { return meter_; }

private:
    struct MeterTime : Clock {
        explicit MeterTime(const TestClock& c) : clock(c) {}
        int64_t Now() const override { return clock.Unstepped(); }
        const TestClock& clock;
    };
    int64_t Unstepped() const { return milliseconds_ / 1000; }

    int64_t milliseconds_;
    int64_t calendarStep_ = 0;
    MeterTime meter_{*this};
};

}  // namespace tessun::test
