/*
 * Runs simulated meters and the records that talk to them on one thread in real time. Adding a
 * meter binds its server to a loopback port, and the socket factory maps the meter's address to
 * that port for the record to connect. Each tick first serves the meters until its deadline, then
 * polls or connects the records, and last queues the requests that are due. With a readiness gap
 * of zero or more, records are also served between ticks.
 */
#include "tests/e2e/real_time_rig.h"

#include <poll.h>

#include <algorithm>

#include "tests/support/owner_tick.h"

namespace tessun::e2e {
namespace {

// As tessun-sim paces them: longer than the poll period, so the pieces arrive in separate reads.
constexpr int64_t kSplitPieceGapMilliseconds = 150;
constexpr std::chrono::milliseconds kTick{test::kTickMs};

}  // namespace

RealTimeRig::RealTimeRig()
    : ports_{&clock_, &sockets_, &store_, &notices_, nullptr, nullptr, &monotonic_},
      nextTick_(std::chrono::steady_clock::now()) {}

RealTimeRig::~RealTimeRig() {
    for (auto& r : records_) r->Close();
}

size_t RealTimeRig::AddMeter(sim::MeterConfig config, const sim::FaultRates& faults) {
    const size_t index = meters_.size();
    // Meters added from the same config stay distinct: the third gets address + 2 and seed + 2,
    // and the seed also drives its fault plan.
    config.address += index;
    config.seed += index;
    meters_.push_back(std::make_unique<sim::MeterModel>(config, meterClock_.Now()));
    servers_.push_back(
        std::make_unique<sim::MeterServer>(*meters_.back(), meterClock_, sim::FaultPlan(faults, config.seed)));
    sim::MeterServer& server = *servers_.back();
    server.PaceSplitPieces(pace_, kSplitPieceGapMilliseconds);
    server.LogRequests(false);
    std::string error;
    EXPECT_TRUE(server.Listen(*sim::ParseListenEndpoint("tcp:127.0.0.1:0"), &error)) << error;
    // Port 0 lets the system choose the port, so the endpoint can only be read after Listen.
    const auto bound = ParseEndpoint(server.Endpoint().Text());
    EXPECT_TRUE(bound.has_value());
    if (bound) sockets_.Register(config.address, *bound);
    records_.push_back(std::make_unique<CTessun>(&ports_));
    records_.back()->address = config.address;
    records_.back()->reconnect = 1;
    return index;
}

void RealTimeRig::Tick() {
    // Counts from the previous deadline, not from now, so delays don't add up: if a tick due at
    // 100 ms ends at 250, the one due at 200 serves the meters once and runs at once.
    nextTick_ += kTick;
    // The meters' loop of tessun-sim: step every meter, then sleep until a socket is ready or the
    // next timed event (or the tick) is due.
    std::vector<pollfd> fds;
    for (;;) {
        for (auto& server : servers_) server->Step();
        if (readinessGapMs_ >= 0) ServeReadable();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        fds.clear();
        int timeoutMs = static_cast<int>(left.count());
        for (const auto& server : servers_) server->AddWaits(fds, timeoutMs);
        if (readinessGapMs_ >= 0) AddRecordWaits(fds, timeoutMs);
        // Readiness results aren't read from fds; the wait only ends early, and the next pass asks
        // every server and record again.
        poll(fds.data(), fds.size(), std::min(timeoutMs, static_cast<int>(left.count())));
    }
    ++ticks_;
    for (size_t i = 0; i < records_.size(); ++i) {
        // As the program's tick: a socket served on readiness keeps the gap after an answer it reads.
        const bool served = readinessGapMs_ >= 0 && records_[i]->WantsReadiness();
        const uint32_t events = test::PollOrConnect(*records_[i], served ? readinessGapMs_ : 0);
        if (events && onEvent) onEvent(i, events);
    }
    for (auto& record : records_) test::QueueDueRequests(*record, ticks_);
}

void RealTimeRig::ServeReadable() {
    for (size_t i = 0; i < records_.size(); ++i) {
        CTessun& r = *records_[i];
        // A due time of 0 means a held-back request can go now, even with nothing to read; a
        // negative one means none is waiting.
        if (!r.WantsReadiness() || (!r.socket->Readable() && r.RequestDueInMs() != 0)) continue;
        const uint32_t events = r.PollOnReadable(readinessGapMs_);
        if (events && onEvent) onEvent(i, events);
    }
}

void RealTimeRig::AddRecordWaits(std::vector<pollfd>& fds, int& timeoutMs) const {
    for (const auto& record : records_) {
        if (!record->WantsReadiness()) continue;
        fds.push_back({record->socket->Descriptor(), POLLIN, 0});
        const int64_t due = record->RequestDueInMs();
        if (due >= 0 && due < timeoutMs) timeoutMs = static_cast<int>(due);
    }
}

bool RealTimeRig::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The limit is checked only before a tick, so the last tick may overrun it, and a zero limit
    // returns false without ticking.
    while (std::chrono::steady_clock::now() < end) {
        Tick();
        if (done()) return true;
    }
    return false;
}

}  // namespace tessun::e2e
