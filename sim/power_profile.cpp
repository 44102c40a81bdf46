/*
 * Computes the load and line voltage of a second from the seed, the time and the scripts alone.
 * Nothing advances between calls, so times can be asked for in any order and repeat exactly until
 * the scripts change. A script covering the second decides the power; otherwise it is the minute's
 * level plus a small ripple. MinuteRaw relies on that ripple cancelling out over a minute, so the
 * two must be changed together.
 */
#include "sim/power_profile.h"

#include <algorithm>
#include <array>

#include "sim/meter_time.h"

namespace tessun::sim {
namespace {

// One household appliance: on during [fromMinute, toMinute) of the day, drawing milliwatts.
struct Appliance {
    int fromMinute;
    int toMinute;
    uint32_t milliwatts;
};
constexpr std::array<Appliance, 5> kDailyLoads{{
    {6 * 60 + 30, 8 * 60, 180000},    // morning lights, toaster, radio
    {10 * 60, 16 * 60, 30000},        // chargers, router in daytime use
    {17 * 60 + 30, 23 * 60 + 30, 160000},  // evening lights and television
    {19 * 60, 19 * 60 + 45, 250000},  // rice cooker
    {22 * 60, 22 * 60 + 30, 90000},   // washing machine
}};
constexpr uint32_t kStandby = 6000;
constexpr int kFridgeCycle = 35;  // minutes
constexpr int kFridgeOn = 13;
constexpr uint32_t kKettle = 900000;
constexpr int kKettleMinutes = 3;

// A ripple of sixty steps whose sum is zero, so a minute's mean is its level exactly.
constexpr int RippleStep(int k) {
    // The second half mirrors the first with the sign turned: step 1 is 3 and step 31 is -3.
    const int half = k % 30;
    const int value = (half * 13) % 7 - 3;
    return k < 30 ? value : -value;
}

}  // namespace

// A stateless mixer in the style of SplitMix64. Each use has its own salt, so equal keys, such as
// a day and a minute of the same number, give unrelated draws.
uint64_t PowerProfile::Hash(uint64_t key, uint64_t salt) const {
    uint64_t z = seed_ * 0x9E3779B97F4A7C15ull + key * 0xBF58476D1CE4E5B9ull + salt * 0x94D049BB133111EBull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t PowerProfile::LevelRaw(int64_t minute) const {
    const int64_t day = PeriodOf(minute, 24 * 60);
    const int minuteOfDay = static_cast<int>(minute - day * 24 * 60);
    uint64_t milliwatts = kStandby;
    const int64_t fridgePhase = static_cast<int64_t>(Hash(0, 1) % kFridgeCycle);
    const int64_t cycle = PeriodOf(minute + fridgePhase, kFridgeCycle);
    // The fridge runs for the first 13 minutes of each 35-minute cycle, shifted by a phase fixed
    // per seed. Its draw is keyed by the cycle, so it stays constant while the fridge is on.
    if (minute + fridgePhase - cycle * kFridgeCycle < kFridgeOn) {
        milliwatts += 75000 + Hash(static_cast<uint64_t>(cycle), 2) % 10000;
    }
    for (const Appliance& a : kDailyLoads) {
        if (minuteOfDay >= a.fromMinute && minuteOfDay < a.toMinute) milliwatts += a.milliwatts;
    }
    const uint64_t dayHash = Hash(static_cast<uint64_t>(day), 3);
    const int kettleStart = 7 * 60 + static_cast<int>(dayHash % 20);
    // The kettle boils on about two days in three, starting between 7:00 and 7:19.
    if (dayHash % 3 != 0 && minuteOfDay >= kettleStart && minuteOfDay < kettleStart + kKettleMinutes) {
        milliwatts += kKettle;
    }
    // Scales the sum by 95 to 105 %: standby alone gives 5700 to 6300 mW, or 1140 to 1260 raw.
    milliwatts = milliwatts * (950 + Hash(static_cast<uint64_t>(minute), 4) % 101) / 1000;
    return static_cast<uint32_t>(milliwatts / 5);
}

const PowerProfile::Stretch* PowerProfile::ScriptAt(int64_t t) const {
    // Searched from the newest backwards, so the later of two overlapping scripts wins.
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        if (t >= it->from && t < it->to) return &*it;
    }
    return nullptr;
}

bool PowerProfile::ScriptTouches(int64_t from, int64_t to) const {
    return std::any_of(scripts_.begin(), scripts_.end(),
                       [&](const Stretch& s) { return s.from < to && from < s.to; });
}

uint32_t PowerProfile::RawAt(int64_t t) const {
    if (const Stretch* s = ScriptAt(t)) return s->raw;
    const int64_t minute = PeriodOf(t, kMinute);
    const uint32_t level = LevelRaw(minute);
    const int unit = static_cast<int>(level / 150);  // a ripple of about 2 %
    const int rotation = static_cast<int>(Hash(static_cast<uint64_t>(minute), 5) % 60);
    // The rotation shifts where the ripple starts, yet the minute's 60 seconds still visit each
    // step once, so the sum stays zero. At level 1200 the unit is 8 and the ripple reaches 24
    // either way.
    const int k = static_cast<int>((t - minute * kMinute + rotation) % 60);
    return static_cast<uint32_t>(static_cast<int>(level) + unit * RippleStep(k));
}

uint32_t PowerProfile::MinuteRaw(int64_t m) const {
    const int64_t from = m * kMinute;
    // A script covering even part of the minute breaks the zero sum, so the seconds are then added
    // up one by one.
    if (!ScriptTouches(from, from + kMinute)) return LevelRaw(m);
    uint64_t sum = 0;
    for (int64_t t = from; t < from + kMinute; ++t) sum += RawAt(t);
    return static_cast<uint32_t>(sum / kMinute);
}

uint32_t PowerProfile::MillivoltsAt(int64_t t) const {
    const uint64_t milliwatts = uint64_t{RawAt(t)} * 5;
    const int wobble = static_cast<int>(Hash(static_cast<uint64_t>(PeriodOf(t, 600)), 6) % 1201) - 600;
    const int jitter = static_cast<int>(Hash(static_cast<uint64_t>(t), 7) % 101) - 50;
    const int64_t drop = static_cast<int64_t>(milliwatts / 2500);  // 0.4 V per kW of load
    // The sum is signed, so a huge scripted load goes negative and is lifted to 90 V instead of
    // wrapping round.
    return static_cast<uint32_t>(std::max<int64_t>(90000, 100800 + wobble + jitter - drop));
}

void PowerProfile::Script(int64_t from, int64_t to, uint32_t milliwatts) {
    scripts_.push_back({from, to, milliwatts / 5});
}

}  // namespace tessun::sim
