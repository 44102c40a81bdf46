// Test doubles for the meter link: a scripted in-memory peer and its socket factory, a firmware
// image from bytes, and a record on the shared doubles of the other ports.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meterlink/frame.h"
#include "tests/support/memory_store.h"
#include "tests/support/notice_log.h"
#include "meterlink/ports.h"
#include "meterlink/protocol.h"
#include "meterlink/tessun.h"
#include "tests/support/test_clock.h"

namespace tessun::test {

// The meter's end of a connection: what it will deliver, and every frame it was sent.
struct ScriptedSocket : StreamSocket {
    bool connectCompletes = true;
    bool writable = true;
    long sendResult = 0;  // 0: report the whole frame as sent
    bool peerClosed = false;
    bool closed = false;
    std::deque<std::vector<uint8_t>> incoming;
    std::vector<std::vector<uint8_t>> sent;

    void StartConnect() override {}
    bool Readable() override { return connectCompletes && (!incoming.empty() || peerClosed); }
    bool Writable() override { return connectCompletes && writable; }
    long Send(const uint8_t* data, size_t length) override {
        sent.emplace_back(data, data + length);
        return sendResult != 0 ? sendResult : static_cast<long>(length);
    }
    // One queued chunk per call; what does not fit stays for the next call, as in a stream.
    long Receive(uint8_t* buffer, size_t capacity) override {
        if (incoming.empty()) return 0;
        std::vector<uint8_t>& chunk = incoming.front();
        const size_t n = std::min(capacity, chunk.size());
        std::copy(chunk.begin(), chunk.begin() + static_cast<long>(n), buffer);
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<long>(n));
        if (chunk.empty()) incoming.pop_front();
        return static_cast<long>(n);
    }
    void Shutdown() override {}
    void Close() override { closed = true; }

    // Queues a response frame: opcode, status, then the fields.
    void Respond(uint8_t opcode, uint8_t status, std::vector<uint8_t> fields = {}) {
        std::vector<uint8_t> payload{opcode, status};
        payload.insert(payload.end(), fields.begin(), fields.end());
        incoming.push_back(BuildFrame(payload.data(), payload.size()));
    }
    // The opcodes of the frames sent so far.
    std::vector<int> SentOpcodes() const {
        std::vector<int> ops;
        for (const auto& f : sent) ops.push_back(f.size() > 3 ? f[3] : -1);
        return ops;
    }
};

struct FakeSocketFactory : SocketFactory {
    bool fail = false;
    bool connectCompletes = true;  // what the sockets made from now on start with
    bool simulated = false;  // the meters are reached through loopback endpoints, not RFCOMM
    bool IsSimulated(uint64_t) const override { return simulated; }
    std::shared_ptr<ScriptedSocket> last;
    int created = 0;
    std::shared_ptr<StreamSocket> Create(uint64_t) override {
        ++created;
        if (fail) return nullptr;
        last = std::make_shared<ScriptedSocket>();
        last->connectCompletes = connectCompletes;
        return last;
    }
};

struct VectorFirmware : FirmwareImage {
    std::vector<uint8_t> bytes;
    std::string path;  // the file found, empty for none
    std::span<const uint8_t> Bytes() const override { return bytes; }
    std::string Path() const override { return path; }
};

// Ports wired to the fakes, and a record on them.
struct LinkFixture {
    TestClock clock;
    FakeSocketFactory sockets;
    MemoryStore store;
    NoticeLog notices;
    VectorFirmware firmware;
    LinkPorts ports{&clock, &sockets, &store, &notices, &firmware, nullptr, &clock};
    CTessun meter{&ports};

    LinkFixture() { meter.address = 0x0011223344AAull; }

    ScriptedSocket& Peer() { return *sockets.last; }

    // Creates the socket, which the fake peer takes at once: the link is made in the same call.
    void Connect() {
        meter.reconnect = 1;
        meter.PollConnect();
    }
};

// Little-endian bytes of a value.
inline std::vector<uint8_t> Le(uint64_t v, size_t width) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes a ring descriptor into a memory image.
inline void PutDescriptor(uint8_t* image, uint32_t offset, uint32_t base, uint32_t size, uint32_t recordSize,
                          uint32_t writePosition, uint32_t count) {
    const uint32_t fields[] = {base, size, recordSize, writePosition, count};
    for (int f = 0; f < 5; ++f)
        for (int b = 0; b < 4; ++b) image[offset + 4 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
}

}  // namespace tessun::test
