// The meter link's receive path driven by a fuzz input, shared by the targets that need a meter
// record in any state the link can reach: arbitrary bytes arrive as the meter's answers through a
// scripted socket while a settable clock runs, the owner's timers and commands set requests, and
// the link reconnects when it drops.
//
// Input script, one step per leading byte (by its value modulo 8):
//   0      raw chunk: a length byte, then that many bytes as one read
//   1..3   framed answer: a length byte, then the payload, wrapped in a frame with its checksum
//   4      the clock moves ahead by a byte's worth of seconds
//   5      the clock steps back by a byte's worth of seconds
//   6      an owner action chosen by a byte: timers, start, stop, update, rename, close, hang-up
//   7      up to 31 idle polls (a byte's value modulo 32), one second apart
#pragma once

#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/meterlink/fakes.h"
#include "tests/fuzz/fuzz_input.h"
#include "meterlink/tessun.h"

namespace tessun::fuzz {

using tessun::test::LinkFixture;

// The owner's tick: poll a connected record, let a disconnected one that wants a link reconnect.
inline void Tick(CTessun& meter) {
    if (meter.IsConnected()) {
        meter.Poll();
    } else if (meter.reconnect) {
        meter.PollConnect();
    }
}

inline void Deliver(LinkFixture& rig, std::vector<uint8_t> bytes) {
    if (rig.sockets.last) {
        rig.sockets.last->incoming.push_back(std::move(bytes));
        rig.sockets.last->sent.clear();  // the requests are not looked at; keep the log short
    }
    Tick(rig.meter);
}

inline void OwnerAction(LinkFixture& rig, uint8_t action) {
    CTessun& m = rig.meter;
    switch (action % 10) {
        case 0: m.requestFlags |= ReqRealTime; break;
        case 1: m.requestFlags |= ReqPeriodicReread; break;
        case 2: m.requestFlags |= ReqKeepAlive; break;
        case 3: m.Start(); break;
        case 4: m.StartWithErase(); break;
        case 5: m.Stop(); break;
        case 6: m.StartFirmwareUpdate(); break;
        case 7: m.SetName(action & 0x10 ? "" : "台所の冷蔵庫"); break;
        case 8:
            m.Close();
            m.reconnect = action & 0x10 ? 1 : 0;
            break;
        case 9:
            if (rig.sockets.last) rig.sockets.last->peerClosed = true;
            break;
    }
    Tick(m);
}

// Connects the fixture's record (its firmware image set for updates) and plays the script on it.
inline void RunLinkScript(LinkFixture& rig, FuzzInput& in) {
    static const std::vector<uint8_t> image(22644 + 80, 0x5A);
    rig.firmware.bytes = image;
    rig.Connect();
    rig.clock.Pass(2);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        switch (step % 8) {
            case 0: Deliver(rig, in.Bytes(in.Byte() % 201)); break;
            case 1:
            case 2:
            case 3: {
                const std::vector<uint8_t> payload = in.Bytes(1 + in.Byte() % kMaxResponsePayload);
                Deliver(rig, BuildFrame(payload.data(), payload.size()));
                break;
            }
            case 4:
                rig.clock.Pass(in.Byte());
                Tick(rig.meter);
                break;
            case 5:
                rig.clock.StepCalendar(-(in.Byte()));
                Tick(rig.meter);
                break;
            case 6: OwnerAction(rig, in.Byte()); break;
            case 7:
                for (int k = in.Byte() % 32; k > 0; --k) {
                    rig.clock.Pass(1);
                    Tick(rig.meter);
                }
                break;
        }
    }
}

}  // namespace tessun::fuzz
