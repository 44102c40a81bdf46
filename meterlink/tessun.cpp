// The meter record: connection, pacing, request order and response handling.
#include "meterlink/tessun.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "meterlink/localtime.h"

namespace tessun {

namespace {

// Times in milliseconds of the monotonic clock.
constexpr int64_t kLinkQuietMs = 2000;          // nothing is sent or received this soon after establishment
constexpr int64_t kConnectGiveUpMs = 10000;
constexpr int64_t kIdleLimitMs = 5000;
constexpr int64_t kIdleLimitUpdatingMs = 20000;
constexpr int64_t kEnterUpdateDeadlineMs = 30000;
constexpr int64_t kSilenceMs = 1000;  // without an answer to go on, one request a second
// A lost link (or one closed for idleness) is tried again, one attempt after the other, for this
// long before it is given up.
constexpr int64_t kAutomaticRetryMs = 300000;

// Watches what the record's assembler throws away: tells the record's trace (when there is one),
// and counts the whole frames whose checksum was wrong.
class DiscardWatch final : public FrameDiscards {
public:
    DiscardWatch(LinkTrace* trace, const CTessun& record) : trace_(trace), record_(record) {}
    void Discarded(Why why, std::span<const uint8_t> bytes) override {
        if (why == Why::Checksum) ++spoiledFrames_;
        if (!trace_) return;
        if (why == Why::Garbage) {
            trace_->Skipped(record_.AddressText(), bytes);
        } else {
            trace_->Dropped(record_.AddressText(), bytes, why == Why::Checksum ? FrameDrop::Checksum : FrameDrop::Length);
        }
    }
    int SpoiledFrames() const { return spoiledFrames_; }

private:
    LinkTrace* trace_;
    const CTessun& record_;
    int spoiledFrames_ = 0;
};

}  // namespace

CTessun::CTessun(const LinkPorts* linkPorts) : ports(linkPorts) { Reset(true); }

CTessun::~CTessun() = default;

int64_t CTessun::Now() const {
    return ports && ports->clock ? ports->clock->Now() : static_cast<int64_t>(std::time(nullptr));
}

int64_t CTessun::Monotonic() const {
    if (ports && ports->monotonic) return ports->monotonic->Milliseconds();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int64_t CTessun::IdleLimit() const {
    return (mode == 1 || updateFlags != 0) ? kIdleLimitUpdatingMs : kIdleLimitMs;
}

// Only what the meter sends counts: a meter that owes an answer (or a new link its first frame)
// and has sent no frame since it was first asked is idle, however often the request goes out
// again. A meter that was asked nothing owes nothing.
bool CTessun::IdleTooLong() const {
    return pacing.waitingSince >= 0 && Monotonic() - std::max(pacing.waitingSince, pacing.answerDeadline) > IdleLimit();
}

// The answer's deadline is a second of silence after the request, or later for a slow command.
bool CTessun::AnswerOwed() const {
    const int64_t now = Monotonic();
    if (pacing.answerSpoiled) return false;
    return (inFlight.opcode != 0 && now < std::max(pacing.requestSentAt + kSilenceMs, pacing.answerDeadline)) ||
           now < pacing.copyAnswerOwedUntil;
}

LinkTrace* CTessun::Trace() const {
    return ports && ports->trace && ports->trace->Enabled() ? ports->trace : nullptr;
}

void CTessun::TraceStep(LinkStep step) const {
    if (LinkTrace* trace = Trace()) trace->Step(AddressText(), step);
}

void CTessun::LinkLost(LinkStep why) {
    TraceStep(why);
    Close();
    ReconnectAutomatically();
}

void CTessun::ReconnectAutomatically() {
    retryStart = Monotonic();
    reconnect = 1;
    autoRetry = 1;
}

void CTessun::Disconnect() {
    if (socket || reconnect) TraceStep(LinkStep::ClosedByUser);
    Close();
    reconnect = 0;
    autoRetry = 0;
}

void CTessun::RequestConnect() {
    reconnect = 1;
    PollConnect();
}

void CTessun::MarkForResume() {
    if (connected) reconnect = 1;
}

void CTessun::ReconnectAfterResume() {
    if (!reconnect) return;
    TraceStep(LinkStep::Suspended);
    Close();
    ReconnectAutomatically();
}

void CTessun::PostNotice(int stringId, unsigned style) const {
    if (ports && ports->notices) ports->notices->PostNotice(stringId, style);
}

void CTessun::ClearReadings() {
    for (auto& s : samples) s.fill(0);
    sampleCount = 0;
    sampleHead = 0;
    power = 0;
    voltage = 0.0;
    current = 0.0;
}

void CTessun::Reset(bool full) {
    ClearReadings();
    mode = -1;
    versionMajor = -1;
    versionMinor = -1;
    measureState = -1;
    firmwareOffset = 0;
    requestFlags = 0;
    assembler.Clear();
    if (full) {
        image.fill(0);
        fetched.fill(0);
        minuteProgress = hourProgress = dayProgress = 0;
        requestFlags = ReqAfterConnect;
    }
}

void CTessun::Close() {
    if (socket) {
        socket->Shutdown();
        socket->Close();
        socket.reset();
    }
    Reset(false);
    connected = 0;
    attemptOpen = 0;
    inFlight = {};
    pacing = {};
}

void CTessun::CopyFrom(const CTessun& other) {
    if (&other == this) return;
    address = other.address;
    socket = other.socket;
    power = other.power;
    voltage = other.voltage;
    current = other.current;
    mode = other.mode;
    versionMajor = other.versionMajor;
    versionMinor = other.versionMinor;
    measureState = other.measureState;
    firmwareOffset = other.firmwareOffset;
    updateFlags = other.updateFlags;
    requestFlags = other.requestFlags;
    reconnect = other.reconnect;
    connected = other.connected;
    minuteProgress = other.minuteProgress;
    hourProgress = other.hourProgress;
    dayProgress = other.dayProgress;
    sampleCount = other.sampleCount;
    sampleHead = other.sampleHead;
    samples = other.samples;
    image = other.image;
    fetched = other.fetched;
    assembler = other.assembler;
    connectStart = other.connectStart;
    lastActivity = other.lastActivity;
    pacing = other.pacing;
    inFlight = other.inFlight;
    attemptOpen = other.attemptOpen;
    autoRetry = other.autoRetry;
    retryStart = other.retryStart;
    reconciling = other.reconciling;
    imageMissingNoticed = other.imageMissingNoticed;
    headerCalendar = other.headerCalendar;
    headerMonotonic = other.headerMonotonic;
    ports = other.ports;
}

void CTessun::TakeMeter(uint64_t newAddress) {
    socket.reset();  // a link it held has moved on with its meter, or was closed by the caller
    Reset(true);
    address = newAddress;
    connected = 0;
    reconnect = 0;
    autoRetry = 0;
    retryStart = 0;
    attemptOpen = 0;
    updateFlags = 0;
    imageMissingNoticed = false;
    reconciling = 0;
    connectStart = lastActivity = 0;
    pacing = {};
    inFlight = {};
    headerCalendar = headerMonotonic = 0;
}

void CTessun::Establish() {
    // The same meter is read on from what its mirror holds: the header is read first and
    // tells what changed while the link was down (CheckRings). A mirror without a header
    // holds nothing worth keeping.
    const bool keepMirror = fetched[kHeaderWord] == 0xFF &&
                            std::any_of(image.begin(), image.begin() + 4, [](uint8_t b) { return b != 0; });
    if (keepMirror) {
        Reset(false);
        requestFlags = ReqAfterConnect;
    } else {
        Reset(true);
    }
    reconciling = keepMirror ? 1 : 0;
    connectStart = lastActivity = Monotonic();
    pacing = {};
    pacing.waitingSince = connectStart;  // a new link owes its first frame
    inFlight = {};
    attemptOpen = 0;
    autoRetry = 0;
    reconnect = 0;
    connected = 1;
    TraceStep(LinkStep::Established);
}

int CTessun::GiveUpAttempt() {
    Close();
    if (autoRetry && (retryWithoutLimit || Monotonic() - retryStart < kAutomaticRetryMs)) {
        TraceStep(LinkStep::AttemptFailed);
        return 1;  // the next call tries anew
    }
    TraceStep(LinkStep::GivenUp);
    reconnect = 0;
    autoRetry = 0;
    return 1;
}

int CTessun::PollConnect() {
    int result = 0;
    if (!socket) {
        if (address == 0) return 0;
        // The attempt's ten seconds count from its first try, also while no socket can be made.
        const bool firstTry = !attemptOpen;
        if (firstTry) {
            attemptOpen = 1;
            connectStart = Monotonic();
            TraceStep(LinkStep::Attempt);
        }
        if (ports && ports->sockets) socket = ports->sockets->Create(address);
        if (!socket) {
            if (Monotonic() - connectStart > kConnectGiveUpMs) return GiveUpAttempt();
            return firstTry ? 1 : 0;
        }
        socket->StartConnect();
        result = 1;
    }
    if (connected) return result;
    // Checked at every call, so the quiet time counts from when the link was really made.
    if (socket->Readable() || socket->Writable()) {
        Establish();
        return 1;
    }
    if (Monotonic() - connectStart > kConnectGiveUpMs) return GiveUpAttempt();
    return result;
}

int CTessun::SendFrame(const uint8_t* payload, size_t n) {
    if (n == 0) return 0;
    const std::vector<uint8_t> frame = BuildFrame(payload, n);
    if (!socket || !connected) return 0;
    if (Monotonic() - connectStart < kLinkQuietMs) return 0;
    if (socket->Writable()) {
        if (payload[0] == static_cast<uint8_t>(Op::GetRealTime)) requestFlags &= ~ReqRealTime;
        if (socket->Send(frame.data(), frame.size()) > 0) {
            if (LinkTrace* trace = Trace()) trace->Sent(AddressText(), frame);
            lastActivity = pacing.requestSentAt = Monotonic();
            pacing.answerSpoiled = false;
            // The meter cannot answer before it is asked: a new link's first request starts its count.
            if (pacing.waitingSince < 0 || !pacing.askedOnLink) pacing.waitingSince = lastActivity;
            pacing.askedOnLink = true;
            inFlight = InFlightAfterSending(inFlight, payload, n);
            return 1;
        }
        LinkLost(LinkStep::Lost);
        return 0;
    }
    if (pacing.waitingSince < 0) pacing.waitingSince = Monotonic();  // a link that takes no request owes one too
    if (IdleTooLong()) LinkLost(LinkStep::Idle);  // a hung meter is tried again as a lost one is
    return 0;
}

void CTessun::SendWithDeadline(Op op, int64_t milliseconds) {
    if (SendFrame(EncodeFixed(op))) pacing.answerDeadline = lastActivity = Monotonic() + milliseconds;
}

void CTessun::Receive(uint32_t& events) {
    if (socket && connected && Monotonic() - connectStart >= kLinkQuietMs) {
        // What the assembler cannot take yet stays in the socket; it has room unless a
        // complete frame fills it, and that frame is handled below.
        if (assembler.Room() > 0 && socket->Readable()) {
            uint8_t chunk[kMaxReceivedFrame];
            const long received = socket->Receive(chunk, assembler.Room());
            if (received <= 0) {
                LinkLost(LinkStep::Lost);
                events = EvStatus;
            } else {
                lastActivity = std::max(lastActivity, Monotonic());  // pacing counts silence from here
                DiscardWatch discards(Trace(), *this);
                assembler.Feed(chunk, static_cast<size_t>(received), &discards);
                if (discards.SpoiledFrames() > 0) SpoiledFrameCame();
            }
        }
        if (connected && !assembler.Complete() && IdleTooLong()) {
            LinkLost(LinkStep::Idle);
            events = EvStatus;
        }
    }
}

// The meter answers in order, so a whole frame with a wrong checksum that comes while one answer
// is owed is that answer, spoiled: nothing is owed any more, and the request may go again. While
// several copies' answers are owed, or an unanswered earlier request's late answer may still come
// ahead of it, it cannot be told which one it was.
void CTessun::SpoiledFrameCame() {
    if (Monotonic() < pacing.copyAnswerOwedUntil) {
        pacing.copyAnswerOwedUntil = 0;
        pacing.answerSpoiled = true;
    } else if (inFlight.opcode != 0 && inFlight.copies == 1 && inFlight.duplicatesOwed == 0 && !inFlight.afterUnanswered) {
        pacing.answerSpoiled = true;
        inFlight.copies = 0;  // its one copy was answered: the request sent again is not a second copy
    }
}

bool CTessun::HandleFrame(uint32_t& events) {
    if (!assembler.Complete()) return false;
    bool handled = false;
    pacing.waitingSince = -1;
    const PayloadView p(assembler.Payload(), assembler.PayloadLength());
    // A late answer to an earlier request (or one already answered) is dropped whole, and
    // sends nothing: one request is in flight at a time.
    const AnswerMatch match = MatchAnswer(inFlight, p);
    LinkTrace* const trace = Trace();
    if (trace) TraceAnswer(*trace, match, p);
    const bool awaited = match == AnswerMatch::Awaited;
    if (awaited) events |= p.Opcode();
    if (match == AnswerMatch::Duplicate) {
        inFlight = AfterDuplicate(inFlight);
        handled = inFlight.opcode == 0;  // the last one owed: the next request goes at once
    }
    if (awaited && p.Status() == 0) {
        // What each response does: the request flags it acknowledges, its event bits,
        // and the handler for the rest.
        struct ResponseRow {
            uint8_t opcode;
            uint32_t clears;
            uint32_t events;
            uint32_t (CTessun::*handle)(const PayloadView&);
        };
        static constexpr ResponseRow kResponses[] = {
            {1, ReqSetClock, 0, nullptr},
            {2, ReqStart, EvStatus, &CTessun::OnMeasuringChanged},
            {3, ReqStop, EvStatus, &CTessun::OnMeasuringChanged},
            {5, ReqErase, 0, nullptr},
            {7, 0, 0, &CTessun::OnBlock},
            {8, ReqRealTime, 0, &CTessun::OnRealTime},
            {10, 0, EvStatus, &CTessun::OnFirmware},
            {11, 0, 0, &CTessun::OnVersion},
            {12, ReqWriteName, 0, nullptr},
            {13, 0, EvStatus, &CTessun::OnFirmware},
            {14, 0, EvStatus, &CTessun::OnMode},
            {15, 0, EvStatus, &CTessun::OnFirmware},
            {16, 0, EvStatus, &CTessun::OnFirmware},
            {17, 0, EvStatus, &CTessun::OnFirmware},
            {18, 0, EvStatus, &CTessun::OnFirmware},
            {21, ReqKeepAlive, 0, nullptr},
        };
        handled = true;
        for (const auto& row : kResponses) {
            if (row.opcode != p.Opcode()) continue;
            requestFlags &= ~row.clears;
            events |= row.events;
            const uint32_t added = row.handle ? (this->*row.handle)(p) : 0;
            // A refused request is repeated after a second of silence, not at once.
            handled = (added & kUnusableAnswer) == 0;
            events |= added & ~kUnusableAnswer;
            break;
        }
    }
    if (awaited) {
        const InFlightRequest answered = inFlight;
        inFlight = AfterAnswer(inFlight);
        // The acknowledgements of other copies are awaited, or a second of silence, before
        // the next piece goes out.
        if (inFlight.duplicatesOwed > 0) handled = false;
        if (inFlight.opcode == 0 && answered.copies > 1) {
            pacing.copyAnswerOwedUntil = pacing.requestSentAt + kSilenceMs;
            handled = false;
        }
    } else if (match == AnswerMatch::Stray && Monotonic() < pacing.copyAnswerOwedUntil) {
        // The meter answers in order: this is the other copy's answer, the last one owed.
        pacing.copyAnswerOwedUntil = 0;
        handled = true;
    }
    // The bytes after the frame stay: they may already hold the next frame, which the
    // next poll handles without a new read.
    DiscardWatch discards(trace, *this);
    assembler.ConsumeFrame(&discards);
    if (discards.SpoiledFrames() > 0) SpoiledFrameCame();
    return handled;
}

uint32_t CTessun::Poll(int64_t gapMs) {
    uint32_t events = 0;
    Receive(events);
    bool due = HandleFrame(events);
    if (due && gapMs > 0) {
        pacing.requestDueAt = Monotonic() + gapMs;
        due = false;
    }
    // A request held back for the gap after an answer goes at the first poll after it fell due,
    // and not before: a new second does not cut the gap short.
    if (pacing.requestDueAt >= 0) {
        if (Monotonic() < pacing.requestDueAt) return events;
        due = true;
    }
    // Silence is counted in whole seconds of the monotonic clock, in step with the owner's timers
    // that queue one request a second.
    if (!connected || (!due && Monotonic() / kSilenceMs <= lastActivity / kSilenceMs) || AnswerOwed()) return events;
    pacing.requestDueAt = -1;
    return events | SendNextRequest();
}

bool CTessun::WantsReadiness() const {
    constexpr uint32_t kBlockReads = ReqHeader | ReqReadName | ReqMinuteTail | ReqHourTail | ReqDayTail;
    // A new link's mode is learnt on readiness too: only a meter that turns out to be updating is
    // left to the tick.
    return connected && socket && (mode == 0 || mode == -1) && updateFlags == 0 &&
           ((requestFlags & kBlockReads) != 0 || measureState == -1 || !RingsMirrored());
}

uint32_t CTessun::PollOnReadable(int64_t gapMs) {
    uint32_t events = 0;
    Receive(events);
    // Frames that came in one read are handled together: the socket has nothing more to tell.
    while (connected && assembler.Complete())
        if (HandleFrame(events)) pacing.requestDueAt = Monotonic() + gapMs;
    // A spoiled answer is asked for again as soon as a handled one would be followed.
    if (pacing.answerSpoiled && pacing.requestDueAt < 0) pacing.requestDueAt = Monotonic() + gapMs;
    const bool gapPassed = pacing.requestDueAt >= 0 && Monotonic() >= pacing.requestDueAt;
    const bool firstRequest = connected && !pacing.askedOnLink && Monotonic() - connectStart >= kLinkQuietMs;
    // What the answers made of the link (an update, a whole mirror) may leave the next request to the tick.
    if (!connected || !(gapPassed || firstRequest) || AnswerOwed() || !WantsReadiness()) return events;
    pacing.requestDueAt = -1;
    return events | SendNextRequest();
}

int64_t CTessun::RequestDueInMs() const {
    const int64_t now = Monotonic();
    if (pacing.requestDueAt >= 0) return std::max<int64_t>(0, pacing.requestDueAt - now);
    return connected && !pacing.askedOnLink ? std::max<int64_t>(0, connectStart + kLinkQuietMs - now) : -1;
}

void CTessun::TraceAnswer(LinkTrace& trace, AnswerMatch match, const PayloadView& answer) const {
    const std::span<const uint8_t> frame = assembler.Frame();
    if (match == AnswerMatch::Awaited) {
        trace.Received(AddressText(), frame);
    } else if (match == AnswerMatch::Duplicate) {
        trace.Dropped(AddressText(), frame, FrameDrop::Duplicate);
    } else {
        // A stray answer with the awaited opcode can only be a block answer for another block.
        const bool sameOpcode = inFlight.opcode != 0 && answer.Opcode() == inFlight.opcode;
        trace.Dropped(AddressText(), frame, sameOpcode ? FrameDrop::UnmatchedBlock : FrameDrop::LateAnswer);
    }
}

uint32_t CTessun::SendNextRequest() {
    // The request order: the first row that applies sends (or deliberately sends nothing)
    // and ends the poll. A row returns false when it does not apply.
    using Row = bool (*)(CTessun&, uint32_t& events);
    static constexpr Row kOrder[] = {
        [](CTessun& m, uint32_t&) { return m.mode == -1 && (m.SendRequest(Op::GetMode), true); },
        [](CTessun& m, uint32_t&) {
            return (m.versionMajor == -1 || m.versionMinor == -1) && (m.SendRequest(Op::GetVersion), true);
        },
        [](CTessun& m, uint32_t&) { return m.mode == 1 && (m.FirmwareStep(), true); },
        [](CTessun& m, uint32_t&) { return m.mode != 0; },
        [](CTessun& m, uint32_t&) {
            return (m.updateFlags & UpdEnter) && (m.SendWithDeadline(Op::EnterUpdateMode, kEnterUpdateDeadlineMs), true);
        },
        [](CTessun& m, uint32_t&) { return (m.requestFlags & ReqStop) && (m.SendRequest(Op::StopMeasurement), true); },
        [](CTessun& m, uint32_t&) { return (m.requestFlags & ReqErase) && (m.SendRequest(Op::EraseData), true); },
        [](CTessun& m, uint32_t&) {
            return (m.requestFlags & ReqSetClock) && (m.SendFrame(EncodeSetClock(LocalTime(m.Now()))), true);
        },
        [](CTessun& m, uint32_t&) { return (m.requestFlags & ReqStart) && (m.SendRequest(Op::StartMeasurement), true); },
        [](CTessun& m, uint32_t&) {
            return ((m.requestFlags & ReqHeader) || m.measureState == -1) && (m.ReadBlock(0, kHeaderReadLength), true);
        },
        [](CTessun& m, uint32_t&) { return (m.requestFlags & ReqWriteName) && (m.WriteName(), true); },
        [](CTessun& m, uint32_t&) {
            return (m.requestFlags & ReqReadName) && (m.ReadBlock(kNameAddress, kMaxBlock), true);
        },
        [](CTessun& m, uint32_t&) { return (m.requestFlags & ReqRealTime) && (m.SendRequest(Op::GetRealTime), true); },
        [](CTessun& m, uint32_t& events) { return m.FetchRings(events) != 0; },
        [](CTessun& m, uint32_t&) { return m.ReadTails() != 0; },
        [](CTessun& m, uint32_t&) { return (m.requestFlags & ReqKeepAlive) && (m.SendRequest(Op::KeepAlive), true); },
    };
    uint32_t events = 0;
    for (Row row : kOrder)
        if (row(*this, events)) break;
    return events;
}

uint32_t CTessun::OnMeasuringChanged(const PayloadView&) {
    measureState = -1;
    return 0;
}

uint32_t CTessun::OnVersion(const PayloadView& p) {
    const VersionResponse v = DecodeVersion(p);
    versionMajor = v.major;
    versionMinor = v.minor;
    return 0;
}

uint32_t CTessun::OnMode(const PayloadView& p) {
    const int newMode = DecodeMode(p);
    if (newMode != 0 && newMode != 1) return kUnusableAnswer;
    const int oldMode = mode;
    mode = newMode;
    if (newMode == 0 && oldMode != 0) {
        requestFlags |= ReqAfterConnect;
        updateFlags = 0;
        measureState = -1;
    } else if (newMode == 1 && oldMode != 1) {
        requestFlags = 0;
        firmwareOffset = 0;
        updateFlags = updateFlags == 0 ? UpdCheckFlash : updateFlags | (UpdSendBlocks | UpdErase | UpdCheckFlash | UpdFinish);
    }
    return 0;
}

uint32_t CTessun::OnRealTime(const PayloadView& p) {
    const std::optional<RealTimeReading> reading = DecodeRealTime(p);
    if (!reading) return 0;
    if (sampleCount > 0) {
        const int newest = sampleCount < kSampleCapacity ? sampleCount - 1 : (sampleHead + kSampleCapacity - 1) % kSampleCapacity;
        if (std::equal(reading->sample.begin(), reading->sample.begin() + 6, samples[newest].begin())) return 0;
    }
    if (sampleCount < kSampleCapacity) {
        samples[sampleCount++] = reading->sample;
    } else {
        samples[sampleHead] = reading->sample;
        sampleHead = (sampleHead + 1) % kSampleCapacity;
    }
    current = reading->current;
    voltage = reading->voltage;
    power = reading->power;
    return 0;
}

int CTessun::MeasurementState() const {
    const bool headerOpen = image[0] == 0 && image[1] == 0 && image[2] == 0 && image[3] == 0;
    if (headerOpen || mode == -1 || versionMajor == -1 || versionMinor == -1 || measureState == -1 ||
        (requestFlags & ReqPendingChange))
        return -1;
    return image[kMeasuringState];
}

void CTessun::StartWithErase() {
    inFlight = {};  // an answer to a read sent before the mirror was emptied is not stored
    image.fill(0);
    fetched.fill(0);
    ClearReadings();
    minuteProgress = hourProgress = dayProgress = 0;
    requestFlags |= ReqErase | ReqSetClock | ReqStart | ReqHeader;
}

void CTessun::Start() {
    ClearReadings();
    requestFlags |= ReqSetClock | ReqStart | ReqHeader;
}

void CTessun::Stop() {
    ClearReadings();
    requestFlags |= ReqStop | ReqHeader;
}

void CTessun::HoldLoadedSamples(int32_t count) {
    sampleHead = 0;
    sampleCount = count;
}

}  // namespace tessun
