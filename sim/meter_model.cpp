/*
 * Turns the passing of host time into power records. Samples add up in one open accumulator per
 * ring level; closing a minute writes its record into memory and passes its value to the next
 * coarser level, up to the day. The cursor now_ marks how far the meter's time is accounted for,
 * and starts, stops, erases and readings take their time from it, so AdvanceTo has to run before
 * them. The header in memory is a copy of the fields and is refreshed by StoreHeader after they
 * change.
 */
#include "sim/meter_model.h"

#include <algorithm>
#include <cstring>

#include "meterlink/text.h"

namespace tessun::sim {
namespace {

// Doubles as the mark for "not set": StartMeasurement compares startTime_ with it to decide
// whether to stamp a new start.
constexpr std::array<uint8_t, 6> kNoTime{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kMaxRaw = 0x7FFFFF;  // bit 23 would mark the value invalid
// 40 units of 2 bytes plus a 2-byte zero that ends the longest name.
constexpr uint32_t kNameWriteBytes = 82;
constexpr size_t kNameUnits = 40;
constexpr uint8_t kDefaultStartParameter = 30;

// Lowest byte first: 0x012345 in width 3 becomes 45 23 01. Bits above the width are dropped
// silently, so callers clamp beforehand.
void PutLe(uint8_t* at, uint64_t value, size_t width) {
    for (size_t k = 0; k < width; ++k) at[k] = static_cast<uint8_t>(value >> (8 * k));
}

int64_t PeriodLength(RingLevel level) { return Ring(level).period; }

}  // namespace

MeterModel::MeterModel(const MeterConfig& config, int64_t hostNow)
    : address_(config.address),
      profile_(config.seed),
      mode_(config.updateMode ? MeterMode::Update : MeterMode::Normal),
      versionMajor_(config.versionMajor),
      versionMinor_(config.versionMinor),
      updatedMajor_(config.updatedMajor),
      updatedMinor_(config.updatedMinor),
      flash_(!config.updateMode) {
    // FactoryMemory leaves the name area alone, so it is erased here once; Name() then reads
    // 0xFFFF at its start and returns an empty name.
    memory_.fill(0xFF);
    FactoryMemory();
    const int64_t civilNow = CivilFromHostTime(hostNow);
    clock_.Set(civilNow, hostNow);
    now_ = civilNow;
    if (config.historyDays > 0) {
        // The cursor goes back to the start of a minute, so MeasureUntil can begin with whole
        // minutes when it replays the history.
        now_ = PeriodOf(civilNow - config.historyDays * kDay, kMinute) * kMinute;
        StartMeasurement(kDefaultStartParameter);
        MeasureUntil(civilNow);
        if (!config.measuring) StopMeasurement();
    } else if (config.measuring) {
        StartMeasurement(kDefaultStartParameter);
    }
    if (!config.name.empty()) SetName(config.name);
}

void MeterModel::FactoryMemory() {
    std::fill(memory_.begin(), memory_.begin() + kNameArea, 0xFF);
    // The fill above wiped the header too, so the rings and fields are reset first and StoreHeader
    // then writes it anew.
    for (int level = 0; level < kRingLevels; ++level) rings_[level] = {kRings[level].base, 0};
    open_ = {};
    counter_ = 0;
    measuring_ = false;
    startParameter_ = 0xFF;
    startTime_ = kNoTime;
    stopTime_ = kNoTime;
    StoreHeader();
}

void MeterModel::StoreHeader() {
    uint8_t* m = memory_.data();
    PutLe(m + kHeaderWord, kFormatWord, 4);
    for (int level = 0; level < kRingLevels; ++level) {
        const RingLayout& r = kRings[level];
        uint8_t* d = m + r.descriptorOffset;
        PutLe(d + 0, r.base, 4);
        // The ring's size in bytes, whereas the count further down is in records.
        PutLe(d + 4, r.capacity * r.recordSize, 4);
        PutLe(d + 8, r.recordSize, 4);
        PutLe(d + 12, rings_[level].writePosition, 4);
        PutLe(d + 16, rings_[level].count, 4);
    }
    PutLe(m + kEnergyCounter, counter_, 5);
    m[kMeasuringState] = measuring_ ? 1 : 0;
    m[kStartParameter] = startParameter_;
    std::copy(startTime_.begin(), startTime_.end(), m + kStartTime);
    std::copy(stopTime_.begin(), stopTime_.end(), m + kStopTime);
}

// A record is the tail of the period's start stamp followed by a 3-byte value: with 8-byte records
// the last 5 stamp bytes are kept and the leading ones dropped.
void MeterModel::WriteRecord(RingLevel level, int64_t period, uint32_t raw) {
    const RingLayout& r = Ring(level);
    RingState& s = rings_[static_cast<int>(level)];
    const MeterStamp stamp = StampFromCivil(period * r.period);
    uint8_t* slot = memory_.data() + s.writePosition;
    const size_t timeFields = r.recordSize - 3;
    std::copy(stamp.end() - static_cast<long>(timeFields), stamp.end(), slot);
    PutLe(slot + timeFields, std::min(raw, kMaxRaw), 3);
    s.writePosition += r.recordSize;
    // After the wrap new records overwrite the oldest. The count stays at capacity, and the write
    // position then points at the oldest record.
    if (s.writePosition >= r.End()) s.writePosition = r.base;
    s.count = std::min(s.count + 1, r.capacity);
}

void MeterModel::Add(RingLevel level, int64_t period, uint64_t value) {
    Accumulator& a = open_[static_cast<int>(level)];
    if (a.open && a.period != period) Close(level);
    a.open = true;
    a.period = period;
    a.sum += value;
}

void MeterModel::Close(RingLevel level) {
    Accumulator& a = open_[static_cast<int>(level)];
    if (!a.open) return;
    // Copied first, because the reset through the reference clears the period and sum still needed
    // below.
    const Accumulator closed = a;
    a = {};
    // The divisor is fixed per level, so a period measured only in part is not scaled up.
    const uint32_t raw = static_cast<uint32_t>(std::min<uint64_t>(closed.sum / Ring(level).divisor, kMaxRaw));
    WriteRecord(level, closed.period, raw);
    // Only minutes feed the counter; coarser records hold the same energy again.
    if (level == RingLevel::Minute) counter_ += raw;
    if (level != RingLevel::Day) {
        const auto coarser = static_cast<RingLevel>(static_cast<int>(level) + 1);
        // May close the coarser accumulator in turn if it still holds another period, so one call
        // can cascade up to the day.
        Add(coarser, PeriodOf(closed.period * PeriodLength(level), PeriodLength(coarser)), raw);
    }
    StoreHeader();
}

void MeterModel::CloseEndedPeriods(int64_t t) {
    // Finest level first: at midnight the last minute has to reach the coarser sums before those
    // are written. The test is for a different period, not a later one, so a clock set back closes
    // periods too.
    for (int level = 0; level < kRingLevels; ++level) {
        const auto l = static_cast<RingLevel>(level);
        if (open_[level].open && open_[level].period != PeriodOf(t, PeriodLength(l))) Close(l);
    }
}

void MeterModel::MeasureUntil(int64_t end) {
    while (now_ < end) {
        CloseEndedPeriods(now_);
        const int64_t minute = PeriodOf(now_, kMinute);
        // Whole minutes are taken in one go, the rest second by second: 10:00:30 to 10:03:10 takes
        // 30 single seconds, two whole minutes and 10 single seconds. The factor kMinute gives a
        // whole minute the same weight as its single samples.
        if (now_ == minute * kMinute && now_ + kMinute <= end) {
            Add(RingLevel::Minute, minute, uint64_t{profile_.MinuteRaw(minute)} * kMinute);
            now_ += kMinute;
        } else {
            Add(RingLevel::Minute, minute, profile_.RawAt(now_));
            ++now_;
        }
    }
    // Writes a minute that ends exactly at the end now, not at the next advance.
    CloseEndedPeriods(now_);
}

void MeterModel::AdvanceTo(int64_t hostNow) {
    const int64_t target = clock_.At(hostNow);
    // Repeated calls within one second stop here, so no second is counted twice.
    if (target <= now_) return;
    if (measuring_ && mode_ == MeterMode::Normal) {
        MeasureUntil(target);
    } else {
        now_ = target;
        // Without measuring, time passes unsampled, but coarser periods left open by a stop are
        // still written once they end.
        CloseEndedPeriods(now_);
    }
}

void MeterModel::SetClock(int64_t civil, int64_t hostNow) {
    clock_.Set(civil, hostNow);
    // The cursor jumps, so the span between old and new time is neither sampled nor counted.
    now_ = civil;
    CloseEndedPeriods(now_);
}

bool MeterModel::WriteMemory(uint32_t address, uint32_t length, const uint8_t* data) {
    // The sum is taken in 64 bits, as a large length could wrap a 32-bit one past the check. A
    // write that only partly fits is refused whole.
    if (address < kNameArea || uint64_t{address} + length > kNameAreaEnd) return false;
    std::memcpy(memory_.data() + address, data, length);
    return true;
}

void MeterModel::SetName(const std::string& utf8) {
    std::u16string units = Utf8ToUtf16(utf8);
    if (units.size() > kNameUnits) {
        units.resize(kNameUnits);
        if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();  // half a surrogate pair
    }
    // Zeroed, so a shorter name also clears what a longer one left behind.
    std::array<uint8_t, kNameWriteBytes> area{};
    for (size_t k = 0; k < units.size(); ++k) PutLe(area.data() + 2 * k, units[k], 2);
    WriteMemory(kNameArea, kNameWriteBytes, area.data());
}

std::string MeterModel::Name() const {
    std::u16string units;
    for (uint32_t a = kNameArea; a + 1 < kNameAreaEnd; a += 2) {
        const char16_t unit = static_cast<char16_t>(memory_[a] | (memory_[a + 1] << 8));
        if (unit == 0 || unit == 0xFFFF) break;
        units += unit;
    }
    return Utf16ToUtf8(units);
}

void MeterModel::StartMeasurement(uint8_t parameter) {
    startParameter_ = parameter;
    // While already measuring, only the parameter changes. A restart after a stop keeps the first
    // start time, until EraseData or FactoryMemory clears it.
    if (!measuring_) {
        measuring_ = true;
        if (startTime_ == kNoTime) {
            const MeterStamp now = StampFromCivil(now_);
            std::copy(now.begin(), now.end(), startTime_.begin());
        }
        stopTime_ = kNoTime;
    }
    StoreHeader();
}

void MeterModel::StopMeasurement() {
    if (!measuring_) return;
    measuring_ = false;
    // Only the minute is closed; its value joins the coarser sums, which stay open so that a later
    // start in the same period continues them.
    Close(RingLevel::Minute);
    const MeterStamp now = StampFromCivil(now_);
    std::copy(now.begin(), now.end(), stopTime_.begin());
    StoreHeader();
}

void MeterModel::EraseData() {
    for (const RingLayout& r : kRings) std::fill(memory_.begin() + r.base, memory_.begin() + r.End(), 0xFF);
    for (int level = 0; level < kRingLevels; ++level) rings_[level] = {kRings[level].base, 0};
    // Otherwise samples from before the erase would end up in the first new records. A running
    // measurement goes on, with now as its start time.
    open_ = {};
    counter_ = 0;
    startTime_ = kNoTime;
    stopTime_ = kNoTime;
    if (measuring_) {
        const MeterStamp now = StampFromCivil(now_);
        std::copy(now.begin(), now.end(), startTime_.begin());
    }
    StoreHeader();
}

Reading MeterModel::ReadingNow() const {
    const uint32_t powerRaw = profile_.RawAt(now_);
    const uint32_t millivolts = profile_.MillivoltsAt(now_);
    // Power is in 5 mW steps, and mA is mW x 1000 / mV: raw 2000 at 5000 mV is 10000 mW, giving
    // 2000 mA, stored as 256000. In 32 bits the product would overflow from raw 6711 on.
    const uint64_t currentRaw = uint64_t{powerRaw} * 5 * 128000 / millivolts;  // mA x 128
    return {static_cast<uint32_t>(std::min<uint64_t>(currentRaw, kMaxRaw)), millivolts,
            std::min(powerRaw, kMaxRaw), StampFromCivil(now_)};
}

void MeterModel::Restart() {
    if (!restartPending_) return;
    restartPending_ = false;
    StopMeasurement();
    if (restartInto_ == MeterMode::Update || !flash_.Complete()) {
        mode_ = MeterMode::Update;
        return;
    }
    // TakeNewImage is reached only when leaving update mode; a restart from normal mode never
    // consumes the image.
    if (mode_ == MeterMode::Update && flash_.TakeNewImage()) {
        versionMajor_ = updatedMajor_;
        versionMinor_ = updatedMinor_;
        FactoryMemory();
    }
    mode_ = MeterMode::Normal;
}

}  // namespace tessun::sim
