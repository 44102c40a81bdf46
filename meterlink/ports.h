// What the meter link needs from the outside world. platform/ implements these;
// tests supply fakes. Nothing here depends on anything but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessun {

// Whole seconds of the calendar clock (time_t semantics).
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t Now() const = 0;
};

// Milliseconds of a clock that only ever runs forward at a steady rate, from an arbitrary
// origin. Intervals (pacing, idleness, connect time-outs) are measured on it, so that a step
// of the calendar clock neither drops a link nor holds its requests back.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual int64_t Milliseconds() const = 0;
};

// One non-blocking stream connection to a meter. Every readiness test uses a zero
// time-out. While a connect is under way, Writable() means it has completed
// successfully; a connect that failed reports neither readable nor writable.
class StreamSocket {
public:
    virtual ~StreamSocket() = default;
    // Starts a non-blocking connect to the meter; the immediate result is not examined.
    virtual void StartConnect() = 0;
    virtual bool Readable() = 0;
    virtual bool Writable() = 0;
    // Both return the byte count, 0 for an orderly end, or a negative value on error.
    virtual long Send(const uint8_t* data, size_t length) = 0;
    virtual long Receive(uint8_t* buffer, size_t capacity) = 0;
    virtual void Shutdown() = 0;  // both directions
    virtual void Close() = 0;
    // The descriptor that the owner may watch for readability; -1 when there is none to watch.
    virtual int Descriptor() const { return -1; }
};

// Creates the socket through which a meter with this address is reached (RFCOMM for a
// paired meter, loopback for a simulated one). Returns null when creation fails.
class SocketFactory {
public:
    virtual ~SocketFactory() = default;
    virtual std::shared_ptr<StreamSocket> Create(uint64_t address) = 0;
    // Whether the meter is a simulated one, reached through a loopback endpoint (TESSUN_METERS)
    // rather than over RFCOMM. Only such a meter is offered the simulator's test image.
    virtual bool IsSimulated(uint64_t /*address*/) const { return false; }
};

// The persistent settings: numbers and texts by section and value name. Texts are UTF-8.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual uint32_t GetProfileInt(const std::string& section, const std::string& name,
                                   uint32_t fallback) = 0;
    virtual void WriteProfileInt(const std::string& section, const std::string& name,
                                 uint32_t value) = 0;
    virtual std::string GetProfileString(const std::string& section, const std::string& name,
                                         const std::string& fallback) = 0;
    virtual void WriteProfileString(const std::string& section, const std::string& name,
                                    const std::string& value) = 0;

    // The unit price and CO2 factor as the window last read them from this store (tariff.h).
    std::optional<std::pair<uint32_t, uint32_t>> cachedTariff;
};

// Reports to the user: a string id (0 asks only for a list refresh) and a message-box style.
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void PostNotice(int stringId, unsigned style) = 0;
    // A notice whose text has a "%1" for argument (a file path). A sink that shows no text may
    // keep this default, which posts the notice without it.
    virtual void PostNoticeWithArgument(int stringId, unsigned style, const std::string& /*argument*/) {
        PostNotice(stringId, style);
    }
};

// The firmware image that an update sends; empty when the program has none.
class FirmwareImage {
public:
    virtual ~FirmwareImage() = default;
    virtual std::span<const uint8_t> Bytes() const = 0;
    // The file that was found where the image is looked for, whether or not it is an image;
    // empty when no file was there. A found file that gives no usable image is named to the user.
    virtual std::string Path() const { return {}; }
};

// The maker's image: a 0xF000-byte program followed by the trailer 55 AA 55 AA.
inline constexpr size_t kFirmwareImageSize = 61444;
// Only bytes of exactly that form count as an image; anything else is no image at all.
bool IsFirmwareImage(std::span<const uint8_t> bytes);

// The simulator's test image (written by the build for simulated meters) begins with this text.
// It has the image's form, but is no meter program: it is offered only to simulated meters.
inline constexpr std::string_view kSimTestImageMarker = "VELMOR TESSUN SIMULATOR TEST IMAGE - NOT A METER PROGRAM";
// An image whose program begins with the marker.
bool IsSimTestImage(std::span<const uint8_t> bytes);

// The per-user data folder ("QUORVINE" under the data home).
class Folders {
public:
    virtual ~Folders() = default;
    // Creates the data folder when missing; false when it is still not a folder afterwards.
    virtual bool EnsureDataFolder() = 0;
    virtual std::string DataFolder() const = 0;
};

// Why a received frame, or what looked like one, was thrown away.
enum class FrameDrop {
    Checksum,        // the checksum does not match the payload
    Length,          // the length field announces no frame that the bytes bring
    LateAnswer,      // an answer to no request that waits (late, or already answered)
    UnmatchedBlock,  // a block answer that names another block than the one asked for
    Duplicate,       // the acknowledgement of a firmware piece's copy, already acknowledged
};

// A step of a meter's connection.
enum class LinkStep {
    Attempt,        // a connection attempt begins
    Established,    // the meter answered the connect
    AttemptFailed,  // an attempt ran out of time; another follows
    GivenUp,        // the last attempt ran out of time; the meter is not connected
    ClosedByUser,   // the user (or an update of another meter) ended the link
    Lost,           // the socket failed or the meter ended the link
    Idle,           // the meter sent nothing for too long
    Suspended,      // the link did not survive the system's sleep
};

// A trace of what goes over the link, for finding out why a real meter misbehaves. The record
// calls the event functions only while Enabled() says so, and builds no text otherwise.
// meter is the meter's address text; frames and bytes are as they went over the link.
class LinkTrace {
public:
    virtual ~LinkTrace() = default;
    virtual bool Enabled() const = 0;
    virtual void Sent(const std::string& meter, std::span<const uint8_t> frame) = 0;
    virtual void Received(const std::string& meter, std::span<const uint8_t> frame) = 0;
    virtual void Dropped(const std::string& meter, std::span<const uint8_t> bytes, FrameDrop why) = 0;
    // Received bytes that cannot begin a frame, skipped up to the next start byte.
    virtual void Skipped(const std::string& meter, std::span<const uint8_t> bytes) = 0;
    virtual void Step(const std::string& meter, LinkStep step) = 0;
};

// Everything a meter record reaches through; owned by the application, shared by all records.
// Any pointer may be null: the record then does without (no socket, no store, no notices...).
struct LinkPorts {
    Clock* clock = nullptr;
    SocketFactory* sockets = nullptr;
    ProfileStore* store = nullptr;
    NoticeSink* notices = nullptr;
    FirmwareImage* firmware = nullptr;
    Folders* folders = nullptr;
    MonotonicClock* monotonic = nullptr;
    LinkTrace* trace = nullptr;
};

}  // namespace tessun
