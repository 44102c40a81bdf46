/*
 * Answers one request payload by looking its opcode up in a table, checking mode and length, and
 * running the row's handler on the model. The answer starts out as opcode and Ok, and handlers
 * append their data behind these two bytes. A handler that returns another status has its output
 * thrown away for a short refusal. Mode changes are only requested here; the restart itself
 * happens later, when the server drops the link.
 */
#include "sim/meter_responder.h"

#include <array>
#include <cstring>

namespace tessun::sim {
namespace {

// What a handler works on. The out and superviseSeconds references point into the answer that
// Respond returns, so handlers fill it in place.
struct Request {
    MeterModel& meter;
    const uint8_t* raw;  // the request payload, for the data of block writes
    PayloadView in;
    int64_t hostNow;
    Payload& out;
    int& superviseSeconds;

    // Appends lowest byte first. Neither this nor PutBytes checks the room left, so a handler has
    // to bound a length taken from the request before it appends that much.
    void Put(uint64_t value, size_t width) {
        for (size_t k = 0; k < width; ++k) out.bytes[out.length++] = static_cast<uint8_t>(value >> (8 * k));
    }
    void PutBytes(const uint8_t* bytes, size_t n) {
        std::memcpy(out.bytes.data() + out.length, bytes, n);
        out.length += n;
    }
};

using Handler = Status (*)(Request&);

// Block requests: address and length at 1 and 3 (2 bytes each), data from 5.
bool BlockFits(uint32_t address, uint32_t length) {
    // Callers read both values from 2-byte fields, so the sum is at most 131070 and cannot wrap. A
    // block may end exactly at the end of memory: in 32 KB, address 32767 takes length 1 but not
    // 2.
    return length >= 1 && length <= kMaxBlock && address + length <= kMemorySize;
}

Status SetClock(Request& r) {
    // The year byte counts from 2000, so 24 means 2024. Fields that form no valid time leave the
    // clock untouched.
    const auto civil = CivilFromFields(r.in.Byte(1), r.in.Byte(2), r.in.Byte(3), r.in.Byte(4), r.in.Byte(5),
                                       2000 + r.in.Byte(6));
    if (!civil) return Status::BadParameter;
    r.meter.SetClock(*civil, r.hostNow);
    return Status::Ok;
}

Status StartMeasurement(Request& r) {
    r.meter.StartMeasurement(r.in.Byte(1));
    return Status::Ok;
}

Status StopMeasurement(Request& r) {
    // Answers Ok even when nothing is being measured; the model then keeps its earlier stop time.
    r.meter.StopMeasurement();
    return Status::Ok;
}

Status EraseData(Request& r) {
    r.meter.EraseData();
    return Status::Ok;
}

Status ReadBlock(Request& r) {
    const uint32_t address = r.in.Le(1, 2);
    const uint32_t length = r.in.Le(3, 2);
    if (!BlockFits(address, length)) return Status::BadParameter;
    // Address and length are echoed before the data, so reading 16 bytes gives a 22-byte payload:
    // 2 for opcode and status, 4 echoed, 16 read.
    r.Put(address, 2);
    r.Put(length, 2);
    r.PutBytes(r.meter.Memory().data() + address, length);
    return Status::Ok;
}

Status GetRealTime(Request& r) {
    const Reading reading = r.meter.ReadingNow();
    // Three bytes hold current and power without loss, as the model caps both at 0x7FFFFF.
    r.Put(reading.currentRaw, 3);
    r.Put(reading.voltageRaw, 3);
    r.Put(reading.powerRaw, 3);
    r.PutBytes(reading.stamp.data(), reading.stamp.size());
    return Status::Ok;
}

// The data of a block write, or null when the request is shorter than it claims.
const uint8_t* WriteData(const Request& r, uint32_t length) {
    // A length of 16 needs a request of at least 21 bytes; bytes beyond that are ignored.
    return r.in.Length() >= 5 + size_t{length} ? r.raw + 5 : nullptr;
}

Status WriteFirmwareBlock(Request& r) {
    const uint32_t address = r.in.Le(1, 2);
    const uint32_t length = r.in.Le(3, 2);
    const uint8_t* data = WriteData(r, length);
    if (!BlockFits(address, length) || !data) return Status::BadParameter;
    // The flash has its own say on the piece, and its refusal looks the same to the sender as a
    // bad length.
    return r.meter.Flash().WritePiece(address, data, length) ? Status::Ok : Status::BadParameter;
}

Status WriteBlock(Request& r) {
    const uint32_t address = r.in.Le(1, 2);
    const uint32_t length = r.in.Le(3, 2);
    const uint8_t* data = WriteData(r, length);
    if (!BlockFits(address, length) || !data) return Status::BadParameter;
    // The model narrows the range further to the name area, so a block that fits the memory can
    // still be refused. Reads have no such limit.
    return r.meter.WriteMemory(address, length, data) ? Status::Ok : Status::BadParameter;
}

Status GetVersion(Request& r) {
    // Minor before major: version 1.2 goes out as 02 01.
    r.Put(r.meter.VersionMinor(), 1);
    r.Put(r.meter.VersionMajor(), 1);
    return Status::Ok;
}

Status EnterUpdateMode(Request& r) {
    // Only notes the wish, so this answer still leaves in the old mode. MeterServer sees the
    // pending restart, sends the answer, closes the link and then calls Restart.
    r.meter.RequestRestart(MeterMode::Update);
    return Status::Ok;
}

Status GetMode(Request& r) {
    r.Put(static_cast<uint8_t>(r.meter.Mode()), 1);
    return Status::Ok;
}

Status LeaveUpdateMode(Request& r) {
    // Ok does not promise normal mode: Restart stays in update mode if the flash is not complete.
    r.meter.RequestRestart(MeterMode::Normal);
    return Status::Ok;
}

// The marker is written only when every piece arrived; the answer is Ok either way, and the
// marker read that follows tells the sender whether the image took.
Status FinishFirmware(Request& r) {
    const uint32_t length = r.in.Le(1, 2);
    if (length == 0 || length > kImageLimit) return Status::BadParameter;
    r.meter.Flash().Finish(length);
    return Status::Ok;
}

Status EraseFirmware(Request& r) {
    // The request has to name the exact size of the area; any other value erases nothing, so there
    // is no partial erase.
    if (r.in.Le(1, 4) != kFlashAreaSize) return Status::BadParameter;
    r.meter.Flash().Erase();
    return Status::Ok;
}

Status ReadFlash(Request& r) {
    const uint32_t address = r.in.Le(1, 4);
    const uint32_t length = r.in.Le(5, 2);
    std::array<uint8_t, kMaxBlock> data{};
    // The length is tested before Read runs, since Read fills a buffer of only kMaxBlock bytes.
    if (length < 1 || length > kMaxBlock || !r.meter.Flash().Read(address, length, data.data())) {
        return Status::BadParameter;
    }
    r.Put(address, 4);
    r.Put(length, 2);
    r.PutBytes(data.data(), length);
    return Status::Ok;
}

Status KeepAlive(Request& r) {
    // Zero turns supervision off. Other commands leave the field at -1, which the server takes as
    // no change.
    r.superviseSeconds = r.in.Byte(1);
    return Status::Ok;
}

// One row of the command set. minLength covers the fixed fields its handler reads, as in
// ReadFlash: 1 opcode, 4 address and 2 length bytes make 7. Data of variable length is checked by
// the handler itself.
struct Command {
    Op op;
    bool normalMode;
    bool updateMode;
    size_t minLength;  // request payload bytes, the opcode included
    Handler handler;
};

// Keep the array size equal to the number of rows: a spare element would be a zeroed row that
// matches opcode 0.
constexpr std::array<Command, 16> kCommands{{
    {Op::SetClock, true, false, 8, SetClock},
    {Op::StartMeasurement, true, false, 2, StartMeasurement},
    {Op::StopMeasurement, true, false, 1, StopMeasurement},
    {Op::EraseData, true, false, 1, EraseData},
    {Op::ReadBlock, true, false, 5, ReadBlock},
    {Op::GetRealTime, true, false, 1, GetRealTime},
    {Op::WriteFirmwareBlock, false, true, 5, WriteFirmwareBlock},
    {Op::GetVersion, true, true, 1, GetVersion},
    {Op::WriteBlock, true, false, 5, WriteBlock},
    {Op::EnterUpdateMode, true, false, 1, EnterUpdateMode},
    {Op::GetMode, true, true, 1, GetMode},
    {Op::LeaveUpdateMode, false, true, 1, LeaveUpdateMode},
    {Op::FinishFirmware, false, true, 3, FinishFirmware},
    {Op::EraseFirmware, false, true, 5, EraseFirmware},
    {Op::ReadFlash, false, true, 7, ReadFlash},
    {Op::KeepAlive, true, true, 2, KeepAlive},
}};

}  // namespace

Payload StatusAnswer(uint8_t opcode, Status status) {
    Payload p;
    p.bytes[0] = opcode;
    p.bytes[1] = static_cast<uint8_t>(status);
    p.length = 2;
    return p;
}

Answer Respond(MeterModel& meter, const uint8_t* request, size_t length, int64_t hostNow) {
    Answer answer;
    const uint8_t opcode = request[0];
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (static_cast<uint8_t>(c.op) == opcode) command = &c;
    }
    if (!command) {
        answer.payload = StatusAnswer(opcode, Status::UnknownCommand);
        return answer;
    }
    // Mode is judged before length, so a truncated WriteBlock in update mode is answered with
    // WrongMode, not BadParameter.
    const bool served = meter.Mode() == MeterMode::Normal ? command->normalMode : command->updateMode;
    if (!served) {
        answer.payload = StatusAnswer(opcode, Status::WrongMode);
        return answer;
    }
    if (length < command->minLength) {
        answer.payload = StatusAnswer(opcode, Status::BadParameter);
        return answer;
    }
    // Has to come before the handler runs, because Put appends at the length set here.
    answer.payload = StatusAnswer(opcode, Status::Ok);
    Request r{meter, request, PayloadView(request, length), hostNow, answer.payload, answer.superviseSeconds};
    const Status status = command->handler(r);
    // Replaces the whole answer, so bytes already appended are dropped and supervision stays as it
    // was.
    if (status != Status::Ok) answer = Answer{StatusAnswer(opcode, status), -1};
    return answer;
}

}  // namespace tessun::sim
