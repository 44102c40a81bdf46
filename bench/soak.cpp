// The fault soak: four simulated meters on the test clock (two measuring with 40 days of history,
// two stopped), answers dropped, corrupted, split, merged and refused at realistic rates, and each
// meter's link lost every ten simulated minutes. After each catch-up the mirror must equal the
// meter's memory (header and every ring record) and give the same series as the meter's own
// records, and the process must not grow. A link closed for idleness (seconds without a usable
// answer, which these rates bring now and then) is connected again by the record itself; the soak
// counts these closes and judges a connection given up as a loss. Prints its figures; ends
// non-zero on any loss.
//
// With --real-time the four meters measure with 40 days of history and are served as tessun-sim
// serves them, on the host's clocks, with harsh faults (half the answers split, 30 % merged, 5 %
// lost, 5 % corrupted, 0.5 % of requests closing the link), for the given wall-clock minutes.
// Each mirror must complete and equal its meter; the soak prints when each completed and how
// often each link came back by itself and how often the user had to press Connect. With
// --without-user nobody presses Connect: a link left closed stays closed. A mirroring socket is
// served on readiness with the program's default gap, as the program serves it; --tick-only
// leaves every request to the 100 ms tick.
//   soak [--days N]        (default 7 simulated days)
//   soak --real-time MINUTES [--without-user] [--tick-only]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "shell/readiness.h"
#include "tests/e2e/link_rig.h"
#include "tests/e2e/real_time_rig.h"

namespace tessun::soak {
namespace {

using e2e::LinkRig;
using e2e::MirrorSettled;

constexpr int64_t kDay = 86400;
constexpr int64_t kLinkLossPeriod = 600;
constexpr int kTicksPerSecond = 10;
constexpr int kMeters = 4;
constexpr int kMeasuringMeters = 2;
constexpr long kRssGrowthAllowedKb = 1024;

// AddressSanitizer holds freed memory back in quarantine, so the resident size grows by design;
// there LeakSanitizer judges leaks instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

struct Figures {
    long checks = 0;
    long recordsCompared = 0;
    long minuteRecordsWritten = 0;
    long bytesDiffering = 0;
    long seriesDiffering = 0;
    long catchUpsMissed = 0;
    long linkLosses = 0;
    long idleCloses = 0;
    long reconnectedByThemselves = 0;
    long givenUp = 0;
};

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

sim::FaultRates RealisticFaults() {
    sim::FaultRates rates;
    rates.drop = 0.02;
    rates.badChecksum = 0.02;
    rates.split = 0.05;
    rates.merge = 0.01;
    rates.status = 0.02;
    return rates;
}

// The mirror holds the meter's current ring layout: nothing recorded since the last header read.
bool SameDescriptors(const CTessun& record, const sim::MeterModel& meter) {
    return std::memcmp(record.image.data() + kMinuteRingDescriptor, meter.Memory().data() + kMinuteRingDescriptor,
                       kEnergyCounter - kMinuteRingDescriptor) == 0;
}

// Bytes of the header and of every valid ring record that differ between mirror and meter. The
// energy counter of a measuring meter runs on between header reads; it may only lag behind.
long DifferingBytes(const CTessun& record, const sim::MeterModel& meter, long& records) {
    const auto& memory = meter.Memory();
    long differing = 0;
    for (uint32_t a = 0; a < kHeaderReadLength; ++a) {
        if (a >= kEnergyCounter && a < kEnergyCounter + 5) continue;
        differing += record.image[a] != memory[a] || record.fetched[a] != 0xFF;
    }
    uint64_t mirrored = 0, metered = 0;
    for (int k = 4; k >= 0; --k) {
        mirrored = mirrored << 8 | record.image[kEnergyCounter + k];
        metered = metered << 8 | memory[kEnergyCounter + k];
    }
    differing += mirrored > metered;
    for (uint32_t offset : {kMinuteRingDescriptor, kHourRingDescriptor, kDayRingDescriptor}) {
        const RingDescriptor d = ReadRingDescriptor(memory.data(), offset);
        if (!d.valid) continue;
        for (uint32_t slot = 0; slot < d.count; ++slot) {
            const uint32_t at = d.base + slot * d.recordSize;
            if (!RecordTimeValid(memory.data() + at, d.recordSize)) continue;
            ++records;
            for (uint32_t b = at; b < at + d.recordSize; ++b)
                differing += record.image[b] != memory[b] || record.fetched[b] != 0xFF;
        }
    }
    return differing;
}

// Minute records newer than the newest one seen at the previous check (stamps compared as year,
// month, day, hour, minute); lastStamp moves on to the newest.
long NewMinuteRecords(const sim::MeterModel& meter, uint64_t& lastStamp) {
    const auto& memory = meter.Memory();
    const RingDescriptor d = ReadRingDescriptor(memory.data(), kMinuteRingDescriptor);
    if (!d.valid) return 0;
    long added = 0;
    uint64_t newest = lastStamp;
    for (uint32_t slot = 0; slot < d.count; ++slot) {
        const uint8_t* r = memory.data() + d.base + slot * d.recordSize;
        if (!RecordTimeValid(r, d.recordSize)) continue;
        const uint64_t stamp = uint64_t{r[4]} << 32 | uint64_t{r[3]} << 24 | uint64_t{r[2]} << 16 | r[1] << 8 | r[0];
        if (stamp <= lastStamp) continue;
        ++added;
        newest = std::max(newest, stamp);
    }
    lastStamp = newest;
    return added;
}

// Series and spans of the mirror against those of the meter's own memory, over the last hour,
// day and month.
long DifferingSeries(const CTessun& record, const sim::MeterModel& meter, int64_t now) {
    static CTessun reference;
    reference.image = meter.Memory();
    long differing = 0;
    using Series = int (CTessun::*)(int64_t, int*, int&) const;
    const std::pair<Series, int64_t> windows[] = {
        {&CTessun::PerMinuteSeries, now - 3600}, {&CTessun::PerHourSeries, now - kDay},
        {&CTessun::PerDaySeries, now - 30 * kDay}, {&CTessun::PerMinuteSeries, now - kDay}};
    for (const auto& [series, start] : windows) {
        int mirrored[60], metered[60];
        std::fill(std::begin(mirrored), std::end(mirrored), -2);
        std::fill(std::begin(metered), std::end(metered), -2);
        int lastMirrored = 0, lastMetered = 0;
        differing += (record.*series)(start, mirrored, lastMirrored) != (reference.*series)(start, metered, lastMetered);
        differing += lastMirrored != lastMetered || !std::equal(std::begin(mirrored), std::end(mirrored), metered);
    }
    using Span = int (CTessun::*)(int64_t&, int64_t&) const;
    for (const Span span : {&CTessun::DayRingSpan, &CTessun::HourRingSpan, &CTessun::MinuteRingSpan}) {
        int64_t e1 = 0, l1 = 0, e2 = 0, l2 = 0;
        differing += (record.*span)(e1, l1) != (reference.*span)(e2, l2) || e1 != e2 || l1 != l2;
    }
    return differing;
}

// What the soak knows of one meter's link: whether the record has caught up since the last loss.
struct LinkState {
    bool caughtUp = false;
    int connectionsAtLoss = 0;  // the meter's connection count when it last lost its link
    uint64_t newestMinuteStamp = 0;
    bool wasConnected = false;
    bool lossInjected = false;  // the next close is the soak's own, not one for idleness
    bool idleClosed = false;    // closed for idleness and not connected again yet
};

int Run(int days) {
    LinkRig rig;
    for (int i = 0; i < kMeters; ++i) {
        sim::MeterConfig config;
        config.historyDays = 40;
        config.measuring = i < kMeasuringMeters;
        config.seed = 100 + i;
        rig.AddMeter(config, "tcp:127.0.0.1:0", sim::FaultPlan(RealisticFaults(), 1000 + i));
        rig.Server(i).LogRequests(false);
    }

    Figures f;
    std::vector<LinkState> links(kMeters);
    const int64_t start = rig.clock.Now();
    const int64_t end = start + days * kDay;
    long rssAtStart = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    for (int64_t tick = 1; rig.clock.Now() < end; ++tick) {
        rig.Tick();
        const int64_t now = rig.clock.Now();
        const bool wholeSecond = tick % kTicksPerSecond == 0;
        for (int i = 0; i < kMeters; ++i) {
            CTessun& record = rig.Record(i);
            const sim::MeterModel& meter = rig.Meter(i);
            LinkState& link = links[i];
            if (link.wasConnected && !record.IsConnected()) {
                if (!link.lossInjected) {
                    ++f.idleCloses;
                    link.idleClosed = true;
                }
                link.lossInjected = false;
            }
            if (!link.wasConnected && record.IsConnected() && link.idleClosed) {
                ++f.reconnectedByThemselves;
                link.idleClosed = false;
            }
            link.wasConnected = record.IsConnected();
            if (!record.IsConnected() && !record.reconnect) {
                ++f.givenUp;
                record.reconnect = 1;  // the Connect button, so that the soak goes on
            }
            // Each meter loses its link every ten minutes, the four of them at different times; by
            // then the record must have caught up since the previous loss.
            if (wholeSecond && (now - start) % kLinkLossPeriod == i * kLinkLossPeriod / kMeters && now > start) {
                if (!link.caughtUp) ++f.catchUpsMissed;
                link.lossInjected = record.IsConnected();
                rig.Server(i).CloseLink();
                link.caughtUp = false;
                link.connectionsAtLoss = rig.Server(i).Connections();
                ++f.linkLosses;
            }
            if (link.caughtUp || rig.Server(i).Connections() == link.connectionsAtLoss) continue;
            if (!MirrorSettled(record) || !SameDescriptors(record, meter)) continue;
            link.caughtUp = true;
            ++f.checks;
            f.bytesDiffering += DifferingBytes(record, meter, f.recordsCompared);
            const bool firstCheck = link.newestMinuteStamp == 0;  // the history from before the soak
            const long written = NewMinuteRecords(meter, link.newestMinuteStamp);
            if (!firstCheck) f.minuteRecordsWritten += written;
            f.seriesDiffering += DifferingSeries(record, meter, now);
        }
        if (rssAtStart == 0 && now - start >= 3600) rssAtStart = RssKb();
    }
    const long rssAtEnd = RssKb();
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() / 60.0;

    std::printf("simulated days: %d in %.2f wall-clock minutes (%.2f days per minute)\n", days, minutes,
                days / minutes);
    std::printf("link losses: %ld, mirrors checked: %ld, catch-ups missed: %ld\n", f.linkLosses, f.checks,
                f.catchUpsMissed);
    std::printf("links closed for idleness: %ld, connected again by themselves: %ld, given up: %ld\n", f.idleCloses,
                f.reconnectedByThemselves, f.givenUp);
    std::printf("ring records compared: %ld, bytes differing: %ld, series differing: %ld\n", f.recordsCompared,
                f.bytesDiffering, f.seriesDiffering);
    std::printf("minute records written during the soak and found mirrored: %ld\n", f.minuteRecordsWritten);
    std::array<long, 7> struck{};
    for (int i = 0; i < kMeters; ++i)
        for (size_t k = 0; k < struck.size(); ++k) struck[k] += rig.Server(i).Faults().Struck()[k];
    std::printf("faults struck: %ld dropped, %ld bad checksums, %ld split, %ld merged, %ld refused\n",
                struck[static_cast<int>(sim::Fault::Drop)], struck[static_cast<int>(sim::Fault::BadChecksum)],
                struck[static_cast<int>(sim::Fault::Split)], struck[static_cast<int>(sim::Fault::Merge)],
                struck[static_cast<int>(sim::Fault::Status)]);
    std::printf("RSS after the first hour: %ld KiB, at the end: %ld KiB%s\n", rssAtStart, rssAtEnd,
                kResidentSizeMeaningful ? "" : " (not judged under AddressSanitizer)");
    const bool lost =
        f.bytesDiffering > 0 || f.seriesDiffering > 0 || f.catchUpsMissed > 0 || f.checks == 0 || f.givenUp > 0;
    const bool grew = kResidentSizeMeaningful && rssAtEnd - rssAtStart > kRssGrowthAllowedKb;
    if (lost) std::printf("LOSS: the mirrors did not keep up with the meters, or a link was given up\n");
    if (grew) std::printf("GROWTH: the process grew by %ld KiB\n", rssAtEnd - rssAtStart);
    return lost || grew ? 1 : 0;
}

// The harsh link, and 0.5 % of the requests closing it (tessun-sim's --close-rate 0.005).
sim::FaultRates HarshFaults() {
    sim::FaultRates rates = e2e::HarshLinkFaults();
    rates.close = 0.005;
    return rates;
}

struct RealTimeMeter {
    int64_t completedAtTick = -1;  // when the mirror first held the whole meter
    int automaticReconnections = 0;  // links that came back without the user
    int userReconnections = 0;       // links that came back after the user pressed Connect
    int leftClosed = 0;              // times the link was closed and not wanted back
    bool unwanted = false;           // closed and not wanted back now
    bool pressed = false;
    bool wasConnected = false;
    bool everConnected = false;
};

// Bytes of the memory that the mirror holds as fetched: how far a mirror came that never completed.
long FetchedBytes(const CTessun& record) {
    return static_cast<long>(std::count(record.fetched.begin(), record.fetched.end(), uint8_t{0xFF}));
}

bool Caught(const CTessun& record, const sim::MeterModel& meter) {
    return MirrorSettled(record) && SameDescriptors(record, meter);
}

int RunRealTime(int minutes, bool userPresses, bool tickOnly) {
    e2e::RealTimeRig rig;
    if (!tickOnly) rig.ServeOnReadiness(kDefaultRequestGapMs);
    for (int i = 0; i < kMeters; ++i) {
        sim::MeterConfig config;
        config.historyDays = 40;
        config.measuring = true;
        config.seed = 100 + i;
        rig.AddMeter(config, HarshFaults());
    }
    std::vector<RealTimeMeter> meters(kMeters);
    long bytesDiffering = 0, seriesDiffering = 0, recordsCompared = 0;
    const int64_t ticks = int64_t{minutes} * 60 * kTicksPerSecond;
    const auto observe = [&](bool counting) {
        for (int i = 0; i < kMeters; ++i) {
            CTessun& record = rig.Record(i);
            RealTimeMeter& m = meters[i];
            const bool connected = record.IsConnected();
            if (counting && !connected && !record.reconnect) {
                if (!m.unwanted) ++m.leftClosed;
                m.unwanted = true;
                if (userPresses) {
                    record.reconnect = 1;  // the Connect button
                    m.pressed = true;
                }
            }
            if (connected || record.reconnect) m.unwanted = false;
            if (connected && !m.wasConnected) {
                if (m.everConnected && counting) ++(m.pressed ? m.userReconnections : m.automaticReconnections);
                m.everConnected = true;
                m.pressed = false;
            }
            m.wasConnected = connected;
            if (m.completedAtTick < 0 && Caught(record, rig.Meter(i))) {
                m.completedAtTick = rig.Ticks();
                bytesDiffering += DifferingBytes(record, rig.Meter(i), recordsCompared);
                seriesDiffering += DifferingSeries(record, rig.Meter(i), std::time(nullptr));
            }
        }
    };
    while (rig.Ticks() < ticks) {
        rig.Tick();
        observe(true);
    }
    // At the end each mirror must hold its meter as it is now: the next catch-up is waited for.
    int caughtAtEnd = 0;
    for (int64_t more = 0; more < 90 * kTicksPerSecond && caughtAtEnd < kMeters; ++more) {
        rig.Tick();
        caughtAtEnd = 0;
        for (int i = 0; i < kMeters; ++i) caughtAtEnd += Caught(rig.Record(i), rig.Meter(i));
    }
    long endBytesDiffering = 0, endSeriesDiffering = 0, endRecords = 0;
    for (int i = 0; i < kMeters; ++i) {
        if (!Caught(rig.Record(i), rig.Meter(i))) continue;
        endBytesDiffering += DifferingBytes(rig.Record(i), rig.Meter(i), endRecords);
        endSeriesDiffering += DifferingSeries(rig.Record(i), rig.Meter(i), std::time(nullptr));
    }

    std::printf("real time: %d minutes, four measuring 40-day meters, %s, %s\n", minutes,
                userPresses ? "the user presses Connect on a link left closed" : "nobody presses Connect",
                tickOnly ? "every request on the tick" : "mirroring on readiness");
    bool complete = true;
    for (int i = 0; i < kMeters; ++i) {
        const RealTimeMeter& m = meters[i];
        const auto& struck = rig.Server(i).Faults().Struck();
        complete = complete && m.completedAtTick >= 0;
        const std::string completion = m.completedAtTick >= 0
                                           ? "complete after " + std::to_string(m.completedAtTick / kTicksPerSecond) + " s"
                                           : "NEVER COMPLETE (" + std::to_string(FetchedBytes(rig.Record(i))) +
                                                 " bytes fetched)";
        std::printf("meter %d: %s; reconnections: %d automatic, %d by the user; closed and left closed %d times; "
                    "links %d; faults %d split, %d merged, %d dropped, %d bad checksums, %d closes\n",
                    i, completion.c_str(),
                    m.automaticReconnections, m.userReconnections, m.leftClosed, rig.Server(i).Connections(),
                    struck[static_cast<int>(sim::Fault::Split)], struck[static_cast<int>(sim::Fault::Merge)],
                    struck[static_cast<int>(sim::Fault::Drop)], struck[static_cast<int>(sim::Fault::BadChecksum)],
                    struck[static_cast<int>(sim::Fault::Close)]);
    }
    std::printf("at completion: %ld ring records compared, bytes differing: %ld, series differing: %ld\n",
                recordsCompared, bytesDiffering, seriesDiffering);
    std::printf("at the end: %d of %d mirrors caught up, %ld ring records compared, bytes differing: %ld, series "
                "differing: %ld\n",
                caughtAtEnd, kMeters, endRecords, endBytesDiffering, endSeriesDiffering);
    const bool lost = !complete || caughtAtEnd < kMeters || bytesDiffering > 0 || seriesDiffering > 0 ||
                      endBytesDiffering > 0 || endSeriesDiffering > 0;
    if (lost) std::printf("LOSS: not every mirror completed and equals its meter\n");
    return lost ? 1 : 0;
}

}  // namespace
}  // namespace tessun::soak

int main(int argc, char** argv) {
    int days = 7;
    int realTimeMinutes = 0;
    bool userPresses = true;
    bool tickOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc) {
            days = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--real-time") == 0 && i + 1 < argc) {
            realTimeMinutes = std::atoi(argv[++i]);
            if (realTimeMinutes < 1) return 2;
        } else if (std::strcmp(argv[i], "--without-user") == 0) {
            userPresses = false;
        } else if (std::strcmp(argv[i], "--tick-only") == 0) {
            tickOnly = true;
        } else {
            std::fprintf(stderr, "usage: soak [--days N] | soak --real-time MINUTES [--without-user] [--tick-only]\n");
            return 2;
        }
    }
    if (realTimeMinutes > 0) return tessun::soak::RunRealTime(realTimeMinutes, userPresses, tickOnly);
    if (days < 1) return 2;
    return tessun::soak::Run(days);
}
