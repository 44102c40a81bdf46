// The simulator's request reader and what it feeds: arbitrary bytes arrive as the program's
// requests, and every whole request is carried out by the simulated meter while its time runs.
//
// The first byte sets up the meter (history days, measuring, update mode); then one step per
// leading byte (by its value modulo 4):
//   0    raw bytes: a length byte, then that many bytes as one read
//   1,2  framed request: a length byte, then the payload, wrapped in a frame with its checksum
//   3    the meter's time moves ahead by a word's worth of seconds
#include <cstdlib>

#include "meterlink/frame.h"
#include "tests/fuzz/fuzz_input.h"
#include "sim/meter_model.h"
#include "sim/meter_responder.h"
#include "sim/request_reader.h"

namespace {

using tessun::fuzz::FuzzInput;

void Feed(tessun::sim::RequestReader& reader, tessun::sim::MeterModel& meter, const std::vector<uint8_t>& bytes,
          int64_t now) {
    size_t taken = 0;
    while (taken < bytes.size()) {
        const size_t n = reader.Feed(bytes.data() + taken, bytes.size() - taken);
        taken += n;
        while (auto request = reader.Next()) {
            if (meter.RestartPending()) meter.Restart();
            tessun::sim::Respond(meter, request->data(), request->size(), now);
        }
        if (n == 0) reader.Clear();  // a full buffer of garbage: the meter starts over
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zoneSet = (setenv("TZ", "JST-9", 1), tzset(), true);
    (void)zoneSet;

    FuzzInput in(data, size);
    const uint8_t setup = in.Byte();
    tessun::sim::MeterConfig config;
    config.historyDays = setup % 3;
    config.measuring = setup & 0x04;
    config.updateMode = setup & 0x08;
    config.name = setup & 0x10 ? "居間" : "";
    int64_t now = 1'700'000'000;
    tessun::sim::MeterModel meter(config, now);
    tessun::sim::RequestReader reader;
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        switch (step % 4) {
            case 0: Feed(reader, meter, in.Bytes(in.Byte()), now); break;
            case 1:
            case 2: {
                const std::vector<uint8_t> payload = in.Bytes(1 + in.Byte() % 140);
                Feed(reader, meter, tessun::BuildFrame(payload.data(), payload.size()), now);
                break;
            }
            case 3:
                now += in.Word();
                meter.AdvanceTo(now);
                break;
        }
    }
    return 0;
}
