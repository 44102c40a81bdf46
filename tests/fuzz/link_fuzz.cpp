// The meter link's receive path: arbitrary bytes arrive as the meter's answers through a scripted
// socket while a settable clock runs, the owner's timers and commands set requests, and the link
// reconnects when it drops. Afterwards every series and span is computed on the resulting record.
//
// Input script, one step per leading byte (by its value modulo 8):
//   0      raw chunk: a length byte, then that many bytes as one read
//   1..3   framed answer: a length byte, then the payload, wrapped in a frame with its checksum
//   4      the clock moves ahead by a byte's worth of seconds
//   5      the clock steps back by a byte's worth of seconds
//   6      an owner action chosen by a byte: timers, start, stop, update, rename, close, hang-up
//   7      up to 31 idle polls (a byte's value modulo 32), one second apart
#include <cstdlib>

#include "fakes.h"
#include "fuzz_input.h"
#include "tessun.h"

namespace {

using tessun::CTessun;
using tessun::fuzz::FuzzInput;
using tessun::test::LinkFixture;

// The owner's tick: poll a connected record, let a disconnected one that wants a link reconnect.
void Tick(CTessun& meter) {
    if (meter.IsConnected()) {
        meter.Poll();
    } else if (meter.reconnect) {
        meter.PollConnect();
    }
}

void Deliver(LinkFixture& rig, std::vector<uint8_t> bytes) {
    if (rig.sockets.last) {
        rig.sockets.last->incoming.push_back(std::move(bytes));
        rig.sockets.last->sent.clear();  // the requests are not looked at; keep the log short
    }
    Tick(rig.meter);
}

void OwnerAction(LinkFixture& rig, uint8_t action) {
    CTessun& m = rig.meter;
    switch (action % 10) {
        case 0: m.requestFlags |= tessun::ReqRealTime; break;
        case 1: m.requestFlags |= tessun::ReqPeriodicReread; break;
        case 2: m.requestFlags |= tessun::ReqKeepAlive; break;
        case 3: m.Start(); break;
        case 4: m.StartWithErase(); break;
        case 5: m.Stop(); break;
        case 6: m.StartFirmwareUpdate(); break;
        case 7: m.SetName(action & 0x10 ? "" : "台所の冷蔵庫"); break;
        case 8: m.Close(); m.reconnect = action & 0x10 ? 1 : 0; break;
        case 9: if (rig.sockets.last) rig.sockets.last->peerClosed = true; break;
    }
    Tick(m);
}

// Every series, each at the bounds of its own span and at the clock's time, and every span.
void ComputeSeries(const CTessun& m, int64_t now) {
    using Span = int (CTessun::*)(int64_t&, int64_t&) const;
    using Series = int (CTessun::*)(int64_t, int*, int&) const;
    const std::pair<Span, Series> kinds[] = {
        {&CTessun::DayRingSpan, &CTessun::PerDaySeries},
        {&CTessun::HourRingSpan, &CTessun::PerHourSeries},
        {&CTessun::MinuteRingSpan, &CTessun::PerMinuteSeries},
        {&CTessun::SampleSpan, &CTessun::PerSecondSeries},
    };
    for (const auto& [span, series] : kinds) {
        int64_t earliest = now;
        int64_t latest = now;
        (m.*span)(earliest, latest);
        for (const int64_t start : {earliest, latest, now}) {
            int values[60];
            int lastIndex = 0;
            (m.*series)(start, values, lastIndex);
        }
    }
    (void)m.MinuteRingCount();
    (void)m.HourRingCount();
    (void)m.DayRingCount();
    (void)m.MeasurementState();
    (void)m.EnergyMilliwattHours();
    (void)m.ElapsedSinceStart();
    (void)m.Name();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A zone with daylight saving, so that the series meet repeated and skipped hours.
    static const bool zoneSet = (setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), tzset(), true);
    (void)zoneSet;
    static const std::vector<uint8_t> image(22644 + 80, 0x5A);

    LinkFixture rig;
    rig.firmware.bytes = image;
    rig.Connect();
    rig.clock.now += 2;
    FuzzInput in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        switch (step % 8) {
            case 0: Deliver(rig, in.Bytes(in.Byte() % 201)); break;
            case 1:
            case 2:
            case 3: {
                const std::vector<uint8_t> payload = in.Bytes(1 + in.Byte() % tessun::kMaxResponsePayload);
                Deliver(rig, tessun::BuildFrame(payload.data(), payload.size()));
                break;
            }
            case 4: rig.clock.now += in.Byte(); Tick(rig.meter); break;
            case 5: rig.clock.now -= in.Byte(); Tick(rig.meter); break;
            case 6: OwnerAction(rig, in.Byte()); break;
            case 7:
                for (int k = in.Byte() % 32; k > 0; --k) {
                    ++rig.clock.now;
                    Tick(rig.meter);
                }
                break;
        }
    }
    ComputeSeries(rig.meter, rig.clock.now);
    return 0;
}
