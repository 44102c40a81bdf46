#include "bridge/meter_reading.h"

#include "bridge/local_iso_time.h"
#include "meterlink/localtime.h"
#include "meterlink/protocol.h"
#include "meterlink/ring.h"

namespace tessun {
namespace {

// The meter time stamp of the newest real-time sample, when there is one and it names a local time.
std::string NewestSampleTime(const CTessun& meter) {
    if (meter.sampleCount <= 0) return {};
    const int newest = meter.sampleCount < kSampleCapacity ? meter.sampleCount - 1
                                                           : (meter.sampleHead + kSampleCapacity - 1) % kSampleCapacity;
    const auto& s = meter.samples[newest];
    if (!RecordTimeValid(s.data(), kSampleSize)) return {};
    const auto t = MakeLocalTime(2000 + s[5], s[4], s[3], s[2], s[1], s[0]);
    return t ? LocalIsoTime(*t) : std::string();
}

// The measurement start of the header, when it holds one that names a local time.
std::string MeasurementStart(const CTessun& meter) {
    const uint8_t* s = &meter.image[kStartTime];
    if (!PlausibleStamp(s)) return {};
    const auto t = MakeLocalTime(2000 + s[5], s[4], s[3], s[2], s[1], s[0]);
    return t ? LocalIsoTime(*t) : std::string();
}

}  // namespace

MeterReading ReadingOf(const CTessun& meter, uint32_t price, uint32_t factor) {
    const uint64_t energy = meter.EnergyMilliwattHours();
    MeterReading r;
    r.powerW = meter.power / 1000.0;
    r.voltageV = meter.voltage;
    r.currentA = meter.current / 1000.0;
    r.energyKWh = static_cast<double>(energy) / 1e6;
    // yen per kWh times mWh is millionths of a yen; grams per kWh times mWh is micrograms.
    // (in doubles: a 40-bit counter times a 32-bit price can pass 64 bits).
    r.chargeYen = static_cast<double>(price) * static_cast<double>(energy) / 1e6;
    r.co2Kg = static_cast<double>(factor) * static_cast<double>(energy) / 1e9;
    r.measuring = meter.MeasurementState() == 1;
    r.time = NewestSampleTime(meter);
    r.lastReset = MeasurementStart(meter);
    return r;
}

}  // namespace tessun
