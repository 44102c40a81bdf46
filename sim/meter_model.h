// The simulated meter: its 32 KB memory with header, rings and name area, its clock, what it
// measures, and its update mode with the program flash. Driven by host time through AdvanceTo.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/firmware_flash.h"
#include "sim/layout.h"
#include "sim/meter_time.h"
#include "sim/power_profile.h"
#include "meterlink/protocol.h"

namespace tessun::sim {

struct MeterConfig {
    uint64_t address = 0x025453000001;  // a locally administered 48-bit address
    int historyDays = 0;                // days of records measured before now
    bool measuring = false;
    uint8_t versionMajor = 0x01;
    uint8_t versionMinor = 0x00;
    uint8_t updatedMajor = 0x01;  // the version that a completed update installs
    uint8_t updatedMinor = 0x01;
    std::string name;             // UTF-8; empty leaves the name area erased
    bool updateMode = false;      // starts in update mode with a blank application area
    uint64_t seed = 1;
};

// One answer to GetRealTime, in the meter's raw units.
struct Reading {
    uint32_t currentRaw;  // mA x 128
    uint32_t voltageRaw;  // mV
    uint32_t powerRaw;    // mW / 5
    MeterStamp stamp;
};

enum class MeterMode : uint8_t { Normal = 0, Update = 1 };

class MeterModel {
public:
    MeterModel(const MeterConfig& config, int64_t hostNow);

    // Lets the meter's time run up to the host time: seconds measured, records written.
    void AdvanceTo(int64_t hostNow);
    int64_t CivilNow() const { return now_; }
    // Sets the clock (after AdvanceTo(hostNow)); open records of the periods the new time has
    // left are written, those it is still in stay open.
    void SetClock(int64_t civil, int64_t hostNow);

    const std::array<uint8_t, kMemorySize>& Memory() const { return memory_; }
    // Name area writes only; false elsewhere or beyond the memory.
    bool WriteMemory(uint32_t address, uint32_t length, const uint8_t* data);
    void SetName(const std::string& utf8);
    std::string Name() const;  // empty while the area is erased

    bool Measuring() const { return measuring_; }
    void StartMeasurement(uint8_t parameter);
    void StopMeasurement();
    void EraseData();
    uint64_t EnergyCounter() const { return counter_; }
    Reading ReadingNow() const;
    PowerProfile& Profile() { return profile_; }

    MeterMode Mode() const { return mode_; }
    uint8_t VersionMajor() const { return versionMajor_; }
    uint8_t VersionMinor() const { return versionMinor_; }
    FirmwareFlash& Flash() { return flash_; }
    const FirmwareFlash& Flash() const { return flash_; }
    // Restarts as EnterUpdateMode or LeaveUpdateMode asked. Leaving with a blank marker keeps the
    // loader; with a marker that a finish completed since the last erase it boots the new program
    // (new version, power data lost, name kept); with the old marker it comes back unchanged.
    void RequestRestart(MeterMode into) { restartInto_ = into; restartPending_ = true; }
    bool RestartPending() const { return restartPending_; }
    void Restart();

    uint64_t Address() const { return address_; }

private:
    struct Accumulator {
        bool open = false;
        int64_t period = 0;
        uint64_t sum = 0;
    };
    struct RingState {
        uint32_t writePosition = 0;
        uint32_t count = 0;
    };

    void FactoryMemory();  // everything but the name area as a new meter holds it
    void StoreHeader();
    void Add(RingLevel level, int64_t period, uint64_t value);
    void Close(RingLevel level);
    void CloseEndedPeriods(int64_t t);
    void WriteRecord(RingLevel level, int64_t period, uint32_t raw);
    void MeasureUntil(int64_t end);

    uint64_t address_;
    std::array<uint8_t, kMemorySize> memory_{};
    std::array<RingState, kRingLevels> rings_{};
    std::array<Accumulator, kRingLevels> open_{};
    uint64_t counter_ = 0;
    bool measuring_ = false;
    uint8_t startParameter_ = 0xFF;
    std::array<uint8_t, 6> startTime_{};
    std::array<uint8_t, 6> stopTime_{};
    MeterClock clock_;
    int64_t now_ = 0;  // civil seconds accounted for so far
    PowerProfile profile_;
    MeterMode mode_ = MeterMode::Normal;
    uint8_t versionMajor_;
    uint8_t versionMinor_;
    uint8_t updatedMajor_;
    uint8_t updatedMinor_;
    FirmwareFlash flash_;
    bool restartPending_ = false;
    MeterMode restartInto_ = MeterMode::Normal;
};

}  // namespace tessun::sim
