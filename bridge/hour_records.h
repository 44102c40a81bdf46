// The hour ring of a meter's mirror as history for the broker: the completed hours it holds,
// in time order, each with its start and energy.
#pragma once

#include <cstdint>
#include <vector>

#include "meterlink/tessun.h"

namespace tessun {

struct HourRecord {
    uint32_t key = 0;   // the record's local fields as one number that grows with time
    int64_t start = 0;  // the hour's start, calendar time
    double wh = 0.0;    // the hour's energy
};

// True once every slot of the hour ring is mirrored (a ring still being fetched has holes).
bool HourRingMirrored(const CTessun& meter);
// The records whose key is above afterKey, oldest first, at most limit of them; records whose
// fields name no local time (unwritten slots, an hour skipped by a clock change) are left out.
std::vector<HourRecord> HourRecordsAfter(const CTessun& meter, uint32_t afterKey, size_t limit);

}  // namespace tessun
