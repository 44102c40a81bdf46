// CTessun: the record of one paired meter, its connection and its memory mirror.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "meterlink/frame.h"
#include "meterlink/in_flight.h"
#include "meterlink/ports.h"
#include "meterlink/protocol.h"
#include "meterlink/ring.h"
#include "resources/string_ids.h"

namespace tessun {

// requestFlags
enum RequestFlag : uint32_t {
    ReqErase = 0x0004,
    ReqSetClock = 0x0008,
    ReqStart = 0x0010,
    ReqStop = 0x0020,
    ReqRealTime = 0x0040,
    ReqHeader = 0x0080,
    ReqMinuteTail = 0x0100,
    ReqHourTail = 0x0200,
    ReqDayTail = 0x0400,
    ReqKeepAlive = 0x0800,
    ReqReadName = 0x1000,
    ReqWriteName = 0x2000,
};
inline constexpr uint32_t ReqAfterConnect = ReqHeader | ReqReadName;                    // 0x1080
inline constexpr uint32_t ReqPendingChange = ReqErase | ReqSetClock | ReqStart | ReqStop | ReqReadName;  // 0x103C
inline constexpr uint32_t ReqPeriodicReread = ReqHeader | ReqMinuteTail | ReqHourTail | ReqDayTail;       // 0x780

// The event word returned by Poll; the low byte is the handled opcode.
enum EventBit : uint32_t {
    EvOpcodeMask = 0x00FF,
    EvMinuteRing = 0x0100,
    EvHourRing = 0x0200,
    EvDayRing = 0x0400,
    EvEnergy = 0x0800,
    EvStatus = 0x1000,
    EvTimes = 0x2000,
};

// updateFlags
enum UpdateFlag : uint32_t {
    UpdEnter = 0x001,
    UpdSendBlocks = 0x004,
    UpdErase = 0x008,
    UpdCheckFlash = 0x010,
    UpdFinish = 0x020,
    UpdLeave = 0x100,
};
inline constexpr uint32_t UpdInProgress = UpdEnter | UpdErase | UpdFinish;  // 0x29

// The styles of the notices that the link posts (kStringPowerWarning, and
// kStringFirmwareFileMissing or kStringFirmwareFileNotImage).
inline constexpr unsigned kStyleStop = 0x10;
inline constexpr unsigned kImageMissingStyle = 0x30;  // exclamation icon, for both

inline constexpr int kSampleCapacity = 600;
inline constexpr int kSampleSize = 9;
inline constexpr uint32_t kNameAddress = 0x7F00;
inline constexpr uint32_t kNameWriteLength = 82;
inline constexpr int kNameMaxWrite = 40;   // UTF-16 units written to the meter
inline constexpr int kNameMaxStored = 80;  // UTF-16 units copied to the store

class CTessun {
public:
    explicit CTessun(const LinkPorts* ports = nullptr);
    virtual ~CTessun();
    CTessun(const CTessun&) = delete;
    CTessun& operator=(const CTessun&) = delete;

    // ===== What the link owns: only the record writes these; views and the shell read them. =====

    // --- data model, in the meter record's order ---
    uint64_t address = 0;
    std::shared_ptr<StreamSocket> socket;  // null when there is none
    int32_t power = 0;
    double voltage = 0.0;
    double current = 0.0;
    int32_t mode = -1;
    int32_t versionMajor = -1;
    int32_t versionMinor = -1;
    int32_t measureState = -1;
    int32_t firmwareOffset = 0;
    uint32_t updateFlags = 0;
    uint32_t requestFlags = 0;
    uint32_t reconnect = 0;
    uint32_t connected = 0;
    int32_t minuteProgress = 0;
    int32_t hourProgress = 0;
    int32_t dayProgress = 0;
    int32_t sampleCount = 0;
    int32_t sampleHead = 0;
    std::array<std::array<uint8_t, kSampleSize>, kSampleCapacity> samples{};
    std::array<uint8_t, kMemorySize> image{};
    std::array<uint8_t, kMemorySize> fetched{};
    FrameAssembler assembler;
    // Link times are milliseconds of the monotonic clock.
    int64_t connectStart = 0;  // the attempt's start, then the link's establishment
    int64_t lastActivity = 0;  // the last send, or a later deadline set after slow commands
    // How the requests on the current link are paced; everything in it starts anew with a link.
    struct LinkPacing {
        int64_t waitingSince = -1;  // since when a frame is owed: the link's start or the first send
                                    // since the meter's last frame; -1 when nothing is owed
        bool askedOnLink = false;    // a request has gone out on this link
        int64_t answerDeadline = 0;  // no idleness is judged before this (slow commands)
        int64_t requestSentAt = 0;   // when the last request went out
        int64_t requestDueAt = -1;   // served on readiness: the next request goes at this time; -1 none
        // A request that went out more than once was answered: the answer to its other copy may
        // still come until then (the request's deadline), and nothing is sent before it came or
        // that passed.
        int64_t copyAnswerOwedUntil = 0;
        // The answer to the request in flight came, but spoiled (its checksum or length was
        // wrong): nothing is owed any more, and the request goes again.
        bool answerSpoiled = false;
    };
    LinkPacing pacing;
    InFlightRequest inFlight;   // the one request whose answer is awaited
    uint32_t attemptOpen = 0;   // a connection attempt is under way (connectStart is its start)
    uint32_t autoRetry = 0;     // the wanted connection replaces a lost or idle link: retried, not given up
    int64_t retryStart = 0;     // when the link was lost or closed for idleness
    uint32_t reconciling = 0;   // the mirror was kept over a reconnection; the next header checks it
    int64_t headerCalendar = 0;   // calendar time of the last header read
    int64_t headerMonotonic = 0;  // monotonic time of the same read
    // The user was told that there is no usable image (missing, or not an image); kept across
    // reconnections.
    bool imageMissingNoticed = false;
    // The owner's choice for this slot, kept whatever meter it holds: an automatic reconnection
    // goes on until the link is back instead of being given up after five minutes.
    bool retryWithoutLimit = false;

    const LinkPorts* ports = nullptr;

    // The link's own steps; public for the tests that drive them one by one.
    void Reset(bool full);
    void CopyFrom(const CTessun& other);
    int SendFrame(const uint8_t* payload, size_t n);
    int SendFrame(const Payload& p) { return SendFrame(p.data(), p.length); }
    int ReadBlock(uint32_t address, uint32_t length);
    int WriteBlock(uint32_t address, uint32_t length, const uint8_t* data);
    int FetchRing(uint32_t descriptorOffset, int32_t& progress);
    int ReadTail(uint32_t descriptorOffset);
    void FirmwareStep();

    // ===== What the shell may ask for =====

    // --- connection ---
    // The user's wish for a link: the first attempt starts now and PollConnect carries it on;
    // an attempt that fails is not tried again.
    void RequestConnect();
    // A lost link or a resume wants the meter back without the user: failed attempts are
    // followed by new ones for a while before the connection is given up.
    void ReconnectAutomatically();
    // The user's end of the link: closes it or ends the attempts, and nothing connects it again.
    void Disconnect();
    // Before the system suspends: a held link is wanted back after the resume.
    void MarkForResume();
    // After the resume: a link that was held or wanted is closed (it did not survive the sleep)
    // and made anew, retried like a lost one.
    void ReconnectAfterResume();
    void Close();
    // The slot gets another meter (address 0: none): nothing of the previous meter stays, neither
    // its link, its wish for one, its update nor what it was told.
    void TakeMeter(uint64_t newAddress);
    int PollConnect();
    // gapMs: for a socket served on readiness, an answer this poll happens to read is followed
    // by the next request that gap after it, as on readiness; 0 (the tick alone): at once.
    uint32_t Poll(int64_t gapMs = 0);
    // Whether the socket is best served as soon as it is readable: a connected meter in normal
    // mode (or whose mode is not known yet) with blocks to fetch (the mirror is not whole, or a
    // re-read is under way).
    bool WantsReadiness() const;
    // A poll for a socket that became readable (or for a request that fell due): the answer is
    // handled and the next request goes gapMs after it, never while an answer younger than its
    // deadline is owed. Everything timed stays with Poll.
    uint32_t PollOnReadable(int64_t gapMs);
    // Milliseconds until the request that PollOnReadable holds back falls due: the next one the gap
    // after an answer, or a new link's first one when its quiet time ends; -1 none.
    int64_t RequestDueInMs() const;

    // --- measuring, name, update ---
    void StartWithErase();
    void Start();
    void Stop();
    void SetName(const std::string& text);
    void StartFirmwareUpdate();
    // The file-display record: the first count sample slots hold samples read from a file.
    void HoldLoadedSamples(int32_t count);

    // ===== What views only read =====

    int IsConnected() const { return static_cast<int>(connected); }
    int MeasurementState() const;
    // The automatic reconnection of a lost link is under way.
    bool Retrying() const { return !connected && reconnect && autoRetry; }

    // --- memory image ---
    RingDescriptor ReadRingDescriptor(uint32_t offset) const { return tessun::ReadRingDescriptor(image.data(), offset); }
    uint64_t EnergyMilliwattHours() const;
    int64_t ElapsedSinceStart() const;
    int32_t MinuteRingCount() const;
    int32_t HourRingCount() const;
    int32_t DayRingCount() const;

    // --- history series (window start as calendar time) ---
    int PerDaySeries(int64_t start, int* values, int& lastIndex) const;
    int PerHourSeries(int64_t start, int* values, int& lastIndex) const;
    int PerMinuteSeries(int64_t start, int* values, int& lastIndex) const;
    int PerSecondSeries(int64_t start, int* values, int& lastIndex) const;
    int DayRingSpan(int64_t& earliest, int64_t& latest) const;
    int HourRingSpan(int64_t& earliest, int64_t& latest) const;
    int MinuteRingSpan(int64_t& earliest, int64_t& latest) const;
    int SampleSpan(int64_t& earliest, int64_t& latest) const;

    // --- firmware update ---
    // Whether the program has a valid image to install on this meter; without one no update step
    // is sent. The simulator's test image counts only for a simulated meter, never over RFCOMM.
    bool HasFirmwareImage() const;

    // --- identity ---
    std::string AddressText() const;
    // "01.00": the firmware version as the meter reports it, two hexadecimal digits each;
    // empty while either number is unknown.
    std::string FirmwareVersionText() const;
    std::string Name() const;            // UTF-8; the default name when none is stored
    // Ensures the data folder; with an extension (or empty for none) writes the per-meter path.
    int DataPath(const char* extension, std::string* path) const;

private:
    int64_t Now() const;
    int64_t Monotonic() const;
    int64_t IdleLimit() const;
    bool IdleTooLong() const;
    // A request went out and neither its answer nor its deadline has come.
    bool AnswerOwed() const;
    // Every ring that can be fetched is mirrored whole.
    bool RingsMirrored() const;
    // One receive, when the socket has bytes and the assembler room; may find the link gone or idle.
    void Receive(uint32_t& events);
    void SpoiledFrameCame();
    // Handles the frame the assembler holds, if any; true when the next request may go at once.
    bool HandleFrame(uint32_t& events);
    void LinkLost(LinkStep why);
    // The trace while it is set and enabled, else null: nothing is built for a trace that is off.
    LinkTrace* Trace() const;
    void TraceStep(LinkStep step) const;
    void TraceAnswer(LinkTrace& trace, AnswerMatch match, const PayloadView& answer) const;
    int GiveUpAttempt();
    void EmptyRing(const RingDescriptor& d);
    uint32_t CheckRings(const std::array<uint8_t, kHeaderLength>& before, uint32_t length);
    void ClearReadings();
    void Establish();
    uint32_t SendNextRequest();
    void SendRequest(Op op) { SendFrame(EncodeFixed(op)); }
    void SendWithDeadline(Op op, int64_t milliseconds);
    // Response handlers (status 0); each returns the event bits it adds, or kUnusableAnswer for
    // an answer that is treated as refused (asked again after a second of silence).
    static constexpr uint32_t kUnusableAnswer = 0x8000'0000;
    uint32_t OnMeasuringChanged(const PayloadView& p);
    uint32_t OnBlock(const PayloadView& p);
    uint32_t OnRealTime(const PayloadView& p);
    uint32_t OnVersion(const PayloadView& p);
    uint32_t OnMode(const PayloadView& p);
    uint32_t OnFirmware(const PayloadView& p);
    int FetchRings(uint32_t& events);
    int ReadTails();
    void WriteName();
    void CopyNameToStore();
    void CheckPowerWarning(const RingDescriptor& minute, uint32_t address, uint32_t length);
    void PostNotice(int stringId, unsigned style) const;
    // Once per record: the firmware file is missing, or the file found is no image for the meter.
    void NoticeImageMissing();
};

}  // namespace tessun
