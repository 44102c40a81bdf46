// What the simulated household draws: a plausible load around 100 V, second by second,
// with scripted stretches that a test can lay over it (for example a minute above 1500 W).
#pragma once

#include <cstdint>
#include <vector>

namespace tessun::sim {

// Raw values are the meter's power unit: milliwatts / 5.
class PowerProfile {
public:
    explicit PowerProfile(uint64_t seed = 1) : seed_(seed) {}

    // Raw power during the civil second t.
    uint32_t RawAt(int64_t t) const;
    // The exact mean (remainder dropped) of RawAt over the 60 seconds of civil minute m;
    // constant time unless a script touches the minute.
    uint32_t MinuteRaw(int64_t m) const;
    // Line voltage in millivolts during second t, at the load of that second.
    uint32_t MillivoltsAt(int64_t t) const;

    // From civil second from (inclusive) to to (exclusive) the load is exactly this many
    // milliwatts; a later script wins where two overlap.
    void Script(int64_t from, int64_t to, uint32_t milliwatts);
    void ClearScripts() { scripts_.clear(); }

private:
    struct Stretch {
        int64_t from;
        int64_t to;
        uint32_t raw;
    };
    const Stretch* ScriptAt(int64_t t) const;
    bool ScriptTouches(int64_t from, int64_t to) const;
    uint32_t LevelRaw(int64_t minute) const;  // the minute's load, before the per-second ripple
    uint64_t Hash(uint64_t key, uint64_t salt) const;

    uint64_t seed_;
    std::vector<Stretch> scripts_;
};

}  // namespace tessun::sim
