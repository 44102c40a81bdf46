// A simulated meter served on loopback and a frame client talking to it, on a manual clock.
// Also the client's own reading of the memory layout, independent of the meter link.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "tests/sim/frame_client.h"
#include "meterlink/localtime.h"
#include "sim/meter_model.h"
#include "sim/meter_server.h"
#include "tests/support/test_clock.h"

namespace tessun::simtest {

// Host seconds of a local time (the tests run with a fixed TZ).
inline int64_t HostTime(int year, int month, int day, int hour, int minute, int second) {
    return NormalizedLocalTime(year, month, day, hour, minute, second);
}

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t k = 0; k < width; ++k) v |= uint32_t{b[at + k]} << (8 * k);
    return v;
}

struct RingView {
    uint32_t base, size, recordSize, writePosition, count;
    bool Valid() const {
        return size != 0 && size < 0x8000 && count != 0 && recordSize != 0 &&
               uint64_t{count} * recordSize <= size && base <= writePosition && writePosition < base + size &&
               base + size < 0x8000;
    }
};

inline RingView RingAt(const std::vector<uint8_t>& header, uint32_t offset) {
    return {Le(header, offset, 4), Le(header, offset + 4, 4), Le(header, offset + 8, 4), Le(header, offset + 12, 4),
            Le(header, offset + 16, 4)};
}

inline constexpr uint32_t kMinuteDescriptor = 0x04;
inline constexpr uint32_t kHourDescriptor = 0x18;
inline constexpr uint32_t kDayDescriptor = 0x2C;

// Civil seconds (local fields counted as UTC) of a record of s bytes at b[at]; -1 if implausible.
inline int64_t RecordCivil(const std::vector<uint8_t>& b, size_t at, uint32_t s) {
    const size_t k = s - 3;  // time fields
    std::tm t{};
    t.tm_year = 100 + b[at + k - 1];
    t.tm_mon = b[at + k - 2] - 1;
    t.tm_mday = b[at + k - 3];
    t.tm_hour = s >= 7 ? b[at + k - 4] : 0;
    t.tm_min = s >= 8 ? b[at + k - 5] : 0;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59) return -1;
    return static_cast<int64_t>(timegm(&t));
}

struct Record {
    int64_t civil;
    uint32_t raw;
};

// The ring's records in time order, from the memory bytes of the whole 32 KB.
inline std::vector<Record> RecordsInTimeOrder(const std::vector<uint8_t>& memory, const RingView& r) {
    std::vector<Record> out;
    auto take = [&](uint32_t from, uint32_t to) {
        for (uint32_t a = from; a + r.recordSize <= to; a += r.recordSize) {
            out.push_back({RecordCivil(memory, a, r.recordSize), Le(memory, a + r.recordSize - 3, 3)});
        }
    };
    take(r.writePosition, r.base + r.count * r.recordSize);
    take(r.base, r.writePosition);
    return out;
}

class MeterLinkTest : public ::testing::Test {
protected:
    // 2025-06-10 12:00:20 local.
    MeterLinkTest() : clock_(HostTime(2025, 6, 10, 12, 0, 20)) {}

    void Open(const sim::MeterConfig& config = {}, sim::FaultPlan faults = sim::FaultPlan()) {
        client_.reset();
        server_.reset();
        model_ = std::make_unique<sim::MeterModel>(config, clock_.Now());
        server_ = std::make_unique<sim::MeterServer>(*model_, clock_, std::move(faults));
        std::string error;
        auto endpoint = sim::ParseListenEndpoint("tcp:127.0.0.1:0");
        ASSERT_TRUE(server_->Listen(*endpoint, &error)) << error;
        client_ = std::make_unique<FrameClient>(*server_);
        ASSERT_TRUE(client_->Connect());
    }

    std::vector<uint8_t> Ask(const std::vector<uint8_t>& request) {
        auto answer = client_->Exchange(request);
        EXPECT_TRUE(answer.has_value()) << "no answer to opcode " << int(request[0]);
        if (!answer) return {};
        EXPECT_GE(answer->size(), 2u);
        EXPECT_EQ((*answer)[0], request[0]);
        return *answer;
    }

    // Asks and expects status 0.
    std::vector<uint8_t> Do(const std::vector<uint8_t>& request) {
        auto answer = Ask(request);
        EXPECT_TRUE(answer.size() >= 2 && answer[1] == 0) << "opcode " << int(request[0]) << " refused";
        return answer;
    }

    std::vector<uint8_t> Read(uint32_t address, uint32_t length) {
        const auto a = Do({7, uint8_t(address), uint8_t(address >> 8), uint8_t(length), uint8_t(length >> 8)});
        if (a.size() != 6 + length) {
            ADD_FAILURE() << "block answer of " << a.size() << " bytes";
            return std::vector<uint8_t>(length, 0);
        }
        EXPECT_EQ(Le(a, 2, 2), address);
        EXPECT_EQ(Le(a, 4, 2), length);
        return {a.begin() + 6, a.end()};
    }

    // The whole memory, read block by block over the link.
    std::vector<uint8_t> ReadMemory() {
        std::vector<uint8_t> m;
        for (uint32_t a = 0; a < 0x8000; a += 128) {
            const auto block = Read(a, 128);
            m.insert(m.end(), block.begin(), block.end());
        }
        return m;
    }

    std::vector<uint8_t> Header() { return Read(0, 128); }

    // Lets host time run, stepping the server once a second.
    void Advance(int64_t seconds) {
        for (int64_t k = 0; k < seconds; ++k) {
            clock_.Pass(1);
            server_->Step();
        }
    }

    static std::vector<uint8_t> SetClockRequest(int second, int minute, int hour, int day, int month, int year) {
        return {1, uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month), uint8_t(year % 100), 0};
    }

    test::TestClock clock_;
    std::unique_ptr<sim::MeterModel> model_;
    std::unique_ptr<sim::MeterServer> server_;
    std::unique_ptr<FrameClient> client_;
};

}  // namespace tessun::simtest
