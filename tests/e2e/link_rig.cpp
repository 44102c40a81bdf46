/*
 * Runs simulated meters and the records that mirror them in one process, over real sockets but on
 * a clock that moves only when told to. AddMeter puts a meter's model, server, endpoint and record
 * under one index, which the other methods take. Tick drives everything: it moves the clock, steps
 * the servers, polls the records and then queues the requests that are due; RunUntil and RunFor
 * repeat it. The functions at the end judge a mirror, MirrorSettled by the record's own header and
 * MirrorEqualsMeter by the meter's memory.
 */
#include "tests/e2e/link_rig.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <random>
#include <sstream>

#include "tests/support/owner_tick.h"

namespace tessun::e2e {
namespace {

// 10 for ticks of 100 ms. The division is whole, so a tick length that doesn't divide 1000 would
// make the rig's seconds run short.
constexpr int kTicksPerSecond = 1000 / test::kTickMs;

// Together with the process id it gives each rig its own folder, also when several live in one
// process.
std::atomic<int> rigCounter{0};

// Half open: to is the first address after the region.
struct Region {
    uint32_t from;
    uint32_t to;
};

// The regions a mirror must hold, by the descriptors in the given memory: the header and the
// rings. (The name area is read on connecting and on renaming only; a start with erase empties
// the mirror without reading it again.)
std::vector<Region> MirroredRegions(const uint8_t* memory) {
    std::vector<Region> regions{{0, kHeaderReadLength}};
    for (uint32_t offset : {kDayRingDescriptor, kHourRingDescriptor, kMinuteRingDescriptor}) {
        const RingDescriptor d = ReadRingDescriptor(memory, offset);
        // Only the records the ring holds count: base 0x1000 with 10 records of 16 bytes gives
        // 0x1000 to 0x10A0. A ring without a valid descriptor adds no region.
        if (d.valid) regions.push_back({d.base, d.base + d.count * d.recordSize});
    }
    return regions;
}

}  // namespace

ImageFirmware::ImageFirmware() : bytes(0xF000 + 4) {
    // The fixed seed gives the same image on every run, so a failure can be repeated.
    std::mt19937 random(2024);
    for (size_t k = 0; k < 0xF000; ++k) bytes[k] = static_cast<uint8_t>(random());
    const uint8_t trailer[] = {0x55, 0xAA, 0x55, 0xAA};
    std::copy(std::begin(trailer), std::end(trailer), bytes.begin() + 0xF000);
}

// ports points at members of this very rig, so a rig must stay where it was made.
LinkRig::LinkRig()
    : clock(HostTime(2025, 6, 10, 12, 0, 15)),
      ports{&clock, &sockets, &store, &notices, &firmware, nullptr, &clock},
      folder_(std::filesystem::temp_directory_path() /
              ("tessun-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rigCounter++))) {
    std::filesystem::create_directories(folder_);
}

LinkRig::~LinkRig() {
    // Records are closed and destroyed while the servers still stand, and the folder goes last
    // because Unix sockets lie in it.
    for (auto& r : records_) r->Close();
    records_.clear();
    servers_.clear();
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string LinkRig::UnixEndpoint(const std::string& name) const { return "unix:" + (folder_ / name).string(); }

size_t LinkRig::AddMeter(sim::MeterConfig config, const std::string& endpoint, sim::FaultPlan faults) {
    const size_t index = meters_.size();
    // Meters added with the same config still differ: the third gets address + 2 and seed + 2.
    config.address += index;
    config.seed += index;
    meters_.push_back(std::make_unique<sim::MeterModel>(config, clock.Now()));
    servers_.push_back(std::make_unique<sim::MeterServer>(*meters_.back(), clock.Meter(), std::move(faults)));
    std::string error;
    const auto where = sim::ParseListenEndpoint(endpoint);
    EXPECT_TRUE(where && servers_.back()->Listen(*where, &error)) << endpoint << ": " << error;
    // Read back after Listen, as port 0 in the endpoint lets the system choose the port.
    const auto bound = ParseEndpoint(servers_.back()->Endpoint().Text());
    EXPECT_TRUE(bound.has_value());
    if (bound) sockets.Register(config.address, *bound);
    // Kept so that StartMeter listens where the record already looks for the meter.
    endpoints_.push_back(servers_.back()->Endpoint().Text());
    records_.push_back(std::make_unique<CTessun>(&ports));
    records_.back()->address = config.address;
    records_.back()->reconnect = 1;
    return index;
}

// Puts a new record with the same address in place of the old one, while the rig's store and
// sockets stay. References from Record(i) are invalid afterwards.
void LinkRig::RestartRecord(size_t i) {
    records_[i]->Close();
    const uint64_t address = records_[i]->address;
    records_[i] = std::make_unique<CTessun>(&ports);
    records_[i]->address = address;
    records_[i]->reconnect = 1;
}

// The model stays, so the meter keeps its memory. Until StartMeter the slot is empty: Tick skips
// it, and Server(i) must not be used.
void LinkRig::StopMeter(size_t i) { servers_[i].reset(); }

void LinkRig::StartMeter(size_t i) {
    // Made without a fault plan: faults and delays set on the old server are gone, and so are the
    // requests it had noted.
    servers_[i] = std::make_unique<sim::MeterServer>(*meters_[i], clock.Meter());
    std::string error;
    const auto where = sim::ParseListenEndpoint(endpoints_[i]);
    EXPECT_TRUE(where && servers_[i]->Listen(*where, &error)) << endpoints_[i] << ": " << error;
}

// For use between StopMeter and StartMeter, as a running server was built on the model destroyed
// here. The address stays, so to the record it is the same meter.
void LinkRig::ReplaceMeter(size_t i, sim::MeterConfig config) {
    config.address = records_[i]->address;
    meters_[i] = std::make_unique<sim::MeterModel>(config, clock.Meter().Now());
}

void LinkRig::Tick() {
    clock.Tick();
    ++ticks_;
    // Servers step before the records, so a request sent in this tick is read in the next one at
    // the earliest.
    for (auto& server : servers_)
        if (server) server->Step();
    // The poll and the request timers are separate timers in the program: every record is
    // polled, then the timers that are due run.
    for (size_t i = 0; i < records_.size(); ++i) {
        const uint32_t events = test::PollOrConnect(*records_[i]);
        if (events && onEvent) onEvent(i, events);
    }
    for (auto& record : records_) test::QueueDueRequests(*record, ticks_);
}

bool LinkRig::RunUntil(const std::function<bool()>& done, int64_t maxSeconds) {
    for (int64_t k = 0; k < maxSeconds * kTicksPerSecond; ++k) {
        // Ticks before asking, so a condition that already holds still costs one tick, and a limit
        // of 0 gives false.
        Tick();
        if (done()) return true;
    }
    return false;
}

void LinkRig::RunFor(int64_t seconds) {
    for (int64_t k = 0; k < seconds * kTicksPerSecond; ++k) Tick();
}

// Looks at the record alone. A settled mirror may still lag behind a measuring meter, so tests
// that need the meter's present state ask HeaderEqualsMeter as well.
bool MirrorSettled(const CTessun& record) {
    if (!record.IsConnected() || record.mode != 0) return false;
    if (record.requestFlags & (ReqHeader | ReqReadName | ReqWriteName)) return false;
    const std::pair<uint32_t, uint32_t> tails[] = {
        {kMinuteRingDescriptor, ReqMinuteTail}, {kHourRingDescriptor, ReqHourTail}, {kDayRingDescriptor, ReqDayTail}};
    for (const auto& [offset, tail] : tails) {
        // A tail flag for a ring without a valid descriptor doesn't count, as there is nothing to
        // read again.
        if ((record.requestFlags & tail) && record.ReadRingDescriptor(offset).valid) return false;  // a re-read to come
    }
    for (const Region& r : MirroredRegions(record.image.data())) {
        for (uint32_t a = r.from; a < r.to; ++a) {
            if (record.fetched[a] != 0xFF) return false;
        }
    }
    return true;
}

bool HeaderEqualsMeter(const CTessun& record, const sim::MeterModel& meter) {
    return std::equal(meter.Memory().begin(), meter.Memory().begin() + kHeaderLength, record.image.begin());
}

::testing::AssertionResult MirrorEqualsMeter(const CTessun& record, const sim::MeterModel& meter) {
    const auto& memory = meter.Memory();
    // Goes by the meter's descriptors, so a record that missed a ring fails instead of being
    // checked for less.
    for (const Region& r : MirroredRegions(memory.data())) {
        for (uint32_t a = r.from; a < r.to; ++a) {
            if (record.image[a] != memory[a] || record.fetched[a] != 0xFF) {
                std::ostringstream out;
                // std::hex stays in force on the stream, so the byte values are printed in
                // hexadecimal as well.
                out << "region " << std::hex << r.from << ".." << r.to << " differs at 0x" << a << ": mirror "
                    << int(record.image[a]) << (record.fetched[a] ? "" : " (not fetched)") << ", meter "
                    << int(memory[a]);
                return ::testing::AssertionFailure() << out.str();
            }
        }
    }
    // Bytes outside the regions, such as the name area, need not be fetched, but those that are
    // must be right.
    for (uint32_t a = 0; a < kMemorySize; ++a) {
        if (record.fetched[a] == 0xFF && record.image[a] != memory[a]) {
            return ::testing::AssertionFailure() << "mirrored byte 0x" << std::hex << a << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tessun::e2e
