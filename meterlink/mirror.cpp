// The memory mirror: block handling, the fetch planner, tail re-reads and header values.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "meterlink/localtime.h"
#include "meterlink/settings_keys.h"
#include "meterlink/tessun.h"
#include "meterlink/text.h"

namespace tessun {

namespace {

constexpr unsigned kPowerScale = 5;
constexpr uint32_t kPowerWarningMilliwatts = 1500000;
constexpr uint32_t kMinuteValueOffset = 5;  // the 24-bit value inside a minute record

// The rings in the order in which blocks are matched and fetched, with their event and tail bits.
struct RingRole {
    uint32_t descriptor;
    uint32_t event;
    uint32_t tail;
    int32_t CTessun::*progress;
    int64_t period;  // seconds of the meter's clock that one record covers
};
constexpr RingRole kRings[] = {
    {kDayRingDescriptor, EvDayRing, ReqDayTail, &CTessun::dayProgress, 86400},
    {kHourRingDescriptor, EvHourRing, ReqHourTail, &CTessun::hourProgress, 3600},
    {kMinuteRingDescriptor, EvMinuteRing, ReqMinuteTail, &CTessun::minuteProgress, 60},
};

bool SameLayout(const RingDescriptor& a, const RingDescriptor& b) {
    return a.base == b.base && a.size == b.size && a.recordSize == b.recordSize;
}

bool Differs(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t length) {
    return !std::equal(a + from, a + from + length, b + from);
}

// Index of the first of `records` records of size rs whose fetched-map bytes are all 0,
// or `records` when there is none. Skips mirrored stretches by searching for a zero byte.
uint32_t FirstUnfetchedRecord(const uint8_t* map, uint32_t rs, uint32_t records) {
    uint32_t k = 0;
    while (k < records) {
        const void* zero = std::memchr(map + size_t{k} * rs, 0, size_t{records - k} * rs);
        if (!zero) return records;
        k = static_cast<uint32_t>((static_cast<const uint8_t*>(zero) - map) / rs);
        const uint8_t* record = map + size_t{k} * rs;
        if (std::all_of(record, record + rs, [](uint8_t b) { return b == 0; })) return k;
        ++k;
    }
    return records;
}

void Unmark(std::array<uint8_t, kMemorySize>& fetched, uint32_t from, uint32_t to) {
    if (from < to && to <= kMemorySize) std::fill(fetched.begin() + from, fetched.begin() + to, 0);
}

}  // namespace

int CTessun::ReadBlock(uint32_t blockAddress, uint32_t length) {
    const Payload p = EncodeReadBlock(blockAddress, length);
    return p.Empty() ? 0 : SendFrame(p);
}

int CTessun::WriteBlock(uint32_t blockAddress, uint32_t length, const uint8_t* data) {
    const Payload p = EncodeBlockWrite(mode == 1, blockAddress, length, data);
    return p.Empty() ? 0 : SendFrame(p);
}

uint32_t CTessun::OnBlock(const PayloadView& p) {
    const std::optional<BlockResponse> block = DecodeBlock(p);
    if (!block) return 0;
    const uint32_t a = block->address;
    const uint32_t l = block->length;

    std::array<uint8_t, kHeaderLength> before;
    std::copy(image.begin(), image.begin() + kHeaderLength, before.begin());
    std::copy(block->data.begin(), block->data.begin() + l, image.begin() + a);
    std::fill(fetched.begin() + a, fetched.begin() + a + l, 0xFF);
    if (mode != 0) return 0;

    uint32_t events = 0;
    if (image[kMeasuringState] != before[kMeasuringState] || measureState == -1) events |= EvStatus;
    measureState = image[kMeasuringState];

    if (a == 0) {
        requestFlags &= ~ReqHeader;
    } else if (a == kNameAddress) {
        requestFlags &= ~ReqReadName;
        CopyNameToStore();
        events |= EvStatus;
    }
    if (Differs(image.data(), before.data(), kEnergyCounter, 5)) events |= EvEnergy;
    if (Differs(image.data(), before.data(), kStartTime, kHeaderLength - kStartTime)) events |= EvTimes;

    if (a == 0) events |= CheckRings(before, l);
    for (const RingRole& ring : kRings) {
        const RingDescriptor d = ReadRingDescriptor(ring.descriptor);
        if (!d.valid) continue;
        if (l % d.recordSize == 0 && d.Contains(a, l)) {
            events |= ring.event;
            requestFlags &= ~ring.tail;
            if (ring.descriptor == kMinuteRingDescriptor) CheckPowerWarning(d, a, l);
        }
    }
    return events;
}

// Never the header that was just stored, should a meter's ring claim to overlap it.
void CTessun::EmptyRing(const RingDescriptor& d) {
    const uint32_t from = std::max(d.base, kHeaderLength);
    const uint32_t end = std::min<uint32_t>(d.base + d.size, kMemorySize);
    if (from >= end) return;
    std::fill(image.begin() + from, image.begin() + end, 0);
    std::fill(fetched.begin() + from, fetched.begin() + end, 0);
}

// A header read against the header the mirror held before it. A ring whose layout changed,
// whose count fell, or whose records may all have been replaced is emptied and fetched anew;
// after a reconnection also one whose write position moved back or that the meter may have
// filled round while the link was down (a full round leaves its descriptor looking unchanged).
// Otherwise only what the meter wrote since the previous read is fetched again.
uint32_t CTessun::CheckRings(const std::array<uint8_t, kHeaderLength>& before, uint32_t length) {
    const bool restarted = Differs(image.data(), before.data(), kStartTime, 6);
    const int64_t away = std::max(Now() - headerCalendar, (Monotonic() - headerMonotonic) / 1000);  // seconds
    const bool afterReconnect = reconciling != 0;
    reconciling = 0;
    headerCalendar = Now();
    headerMonotonic = Monotonic();

    uint32_t events = 0;
    for (const RingRole& ring : kRings) {
        const RingDescriptor d = ReadRingDescriptor(ring.descriptor);
        if (d.valid && length % d.recordSize == 0 && d.Contains(0, length)) continue;  // a ring block itself
        const RingDescriptor old = tessun::ReadRingDescriptor(before.data(), ring.descriptor);
        const bool replaced = old.valid && (!d.valid || !SameLayout(old, d) || d.count < old.count || restarted ||
                              (afterReconnect && (d.writePosition < old.writePosition ||
                                                  away >= int64_t{d.count} * ring.period)));
        if (replaced) {
            EmptyRing(old);
            if (d.valid) EmptyRing(d);
            this->*ring.progress = 0;
            events |= ring.event;
            continue;
        }
        if (!d.valid) continue;
        // Un-mark what the meter wrote since the previous header read, so it is fetched again.
        const uint32_t w0 = old.writePosition;
        const uint32_t w1 = d.writePosition;
        const uint32_t end = d.base + d.size;
        if (w0 < w1 && w0 >= d.base) {
            Unmark(fetched, w0, w1);
        } else if (w0 > w1 && old.base <= w1 && w0 < end) {
            Unmark(fetched, old.base, w1);
            Unmark(fetched, w0, end);
        }
    }
    return events;
}

void CTessun::CheckPowerWarning(const RingDescriptor& minute, uint32_t blockAddress, uint32_t length) {
    const uint32_t newest = minute.NewestRecord();
    if (measureState != 1 || newest < blockAddress || newest >= blockAddress + length) return;
    if (newest + kMinuteValueOffset + 3 > kMemorySize) return;
    const uint32_t milliwatts = static_cast<uint32_t>(ReadLe(&image[newest + kMinuteValueOffset], 3)) * kPowerScale;
    if (milliwatts >= kPowerWarningMilliwatts) PostNotice(kStringPowerWarning, kStyleStop);
}

void CTessun::CopyNameToStore() {
    std::u16string name;
    for (uint32_t at = kNameAddress; at + 1 < kMemorySize && name.size() < kNameMaxStored; at += 2) {
        const char16_t unit = static_cast<char16_t>(image[at] | (image[at + 1] << 8));
        if (unit == 0) break;
        name += unit;
    }
    const bool erased = !name.empty() && (name[0] == 0x00FF || name[0] == 0xFFFF);
    if (ports && ports->store)
        ports->store->WriteProfileString(AddressText(), kKeyDeviceName, erased ? std::string() : Utf16ToUtf8(name));
}

void CTessun::WriteName() {
    const std::string stored = ports && ports->store ? ports->store->GetProfileString(AddressText(), kKeyDeviceName, "") : "";
    std::u16string name = Utf8ToUtf16(stored);
    if (name.size() > kNameMaxWrite) {
        name.resize(kNameMaxWrite);
        if (name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();  // keep surrogate pairs whole
    }
    std::array<uint8_t, kNameWriteLength> buffer{};
    for (size_t i = 0; i < name.size(); ++i) {
        buffer[2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
        buffer[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    WriteBlock(kNameAddress, kNameWriteLength, buffer.data());
}

namespace {

// The next read of a ring's fetch: the records walked before it and the block (length 0: the
// ring is mirrored whole).
struct RingRead {
    uint32_t walked = 0;
    uint32_t address = 0;
    uint32_t length = 0;
};

RingRead NextRingRead(const RingDescriptor& d, const uint8_t* fetched) {
    const uint32_t rs = d.recordSize;
    const uint32_t maxRecords = kMaxBlock / rs;
    RingRead read;
    // Walks the records from pos that fit below limit (at most count) and reads at the first
    // one not mirrored at all, as many whole records as fit; adds the records walked before it.
    // A read shrinks near the bound and never grows again, so its size follows from the position.
    const auto walk = [&](uint32_t pos, uint32_t limit) {
        const uint32_t records = std::min(d.count, (limit - pos) / rs);
        const uint32_t k = FirstUnfetchedRecord(fetched + pos, rs, records);
        read.walked += k;
        if (k < records) {
            read.address = pos + k * rs;
            read.length = std::min({maxRecords, (limit - read.address) / rs, d.count - k}) * rs;
        }
    };
    walk(d.writePosition, d.base + d.size);
    if (read.length == 0) walk(d.base, d.writePosition);
    return read;
}

bool Fetchable(const RingDescriptor& d) { return d.valid && d.recordSize <= kMaxBlock; }

}  // namespace

int CTessun::FetchRing(uint32_t descriptorOffset, int32_t& progress) {
    const RingDescriptor d = ReadRingDescriptor(descriptorOffset);
    if (!Fetchable(d)) return 0;
    const RingRead read = NextRingRead(d, fetched.data());
    progress = static_cast<int32_t>(read.walked);
    if (read.length == 0) return 0;
    ReadBlock(read.address, read.length);
    return 1;
}

bool CTessun::RingsMirrored() const {
    return std::none_of(std::begin(kRings), std::end(kRings), [this](const RingRole& ring) {
        const RingDescriptor d = ReadRingDescriptor(ring.descriptor);
        return Fetchable(d) && NextRingRead(d, fetched.data()).length != 0;
    });
}

int CTessun::FetchRings(uint32_t& events) {
    for (const RingRole& ring : kRings) {
        int32_t& progress = this->*ring.progress;
        const int32_t before = progress;
        const int sent = FetchRing(ring.descriptor, progress);
        if (progress != before) events |= ring.event;
        if (sent) return 1;
    }
    return 0;
}

namespace {

// The re-read of a ring's newest records: two records where there are two, else one.
Payload TailRead(const RingDescriptor& d) {
    const bool atBase = d.writePosition == d.base;
    const uint32_t length = ((atBase && d.count > 1) || d.base + d.recordSize < d.writePosition) ? 2 * d.recordSize : d.recordSize;
    const uint32_t at = atBase ? d.base + d.count * d.recordSize - length : d.writePosition - length;
    return EncodeReadBlock(at, length);
}

}  // namespace

int CTessun::ReadTail(uint32_t descriptorOffset) {
    const RingDescriptor d = ReadRingDescriptor(descriptorOffset);
    if (!d.valid) return 0;
    const Payload read = TailRead(d);
    return read.Empty() ? 0 : SendFrame(read);
}

int CTessun::ReadTails() {
    for (const RingRole& ring : kRings) {
        if (!(requestFlags & ring.tail)) continue;
        // A ring that has no tail to read (an erased meter, records too large for one block):
        // left set, its flag would hold back the keep-alive for good and the idle link would drop.
        const RingDescriptor d = ReadRingDescriptor(ring.descriptor);
        if (!d.valid || TailRead(d).Empty()) {
            requestFlags &= ~ring.tail;
            continue;
        }
        ReadTail(ring.descriptor);
        return 1;
    }
    return 0;
}

uint64_t CTessun::EnergyMilliwattHours() const { return ReadLe(&image[kEnergyCounter], 5) / 60 * 5; }

int64_t CTessun::ElapsedSinceStart() const {
    const uint8_t* s = &image[kStartTime];
    if (!PlausibleStamp(s)) return 0;
    return Now() - NormalizedLocalTime(s[5] + 2000, s[4], s[3], s[2], s[1], s[0]);
}

int32_t CTessun::MinuteRingCount() const { return static_cast<int32_t>(ReadLe(&image[kMinuteRingDescriptor + 16], 4)); }
int32_t CTessun::HourRingCount() const { return static_cast<int32_t>(ReadLe(&image[kHourRingDescriptor + 16], 4)); }
int32_t CTessun::DayRingCount() const { return static_cast<int32_t>(ReadLe(&image[kDayRingDescriptor + 16], 4)); }

}  // namespace tessun
