// The link trace over real sockets: what the record tells its trace, in the order it happens,
// and the lines the platform's trace writes from it.
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <regex>

#include "meterlink/frame.h"
#include "tests/e2e/link_rig.h"
#include "platform/link_trace.h"

namespace tessun::e2e {
namespace {

using sim::Fault;

struct TraceEvent {
    // Tells which of the fields below hold something: drop goes with Dropped and step with Step.
    enum Kind { Sent, Received, Dropped, Skipped, Step } kind;
    std::string meter;
    std::vector<uint8_t> bytes;
    // The defaults let Add fill in just the first three members. Other kinds keep them too, so a
    // default value here says nothing unless kind is checked.
    FrameDrop drop = FrameDrop::Checksum;
    LinkStep step = LinkStep::Attempt;
};

// Keeps what the record tells its trace, in order. The frame and step methods don't look at
// enabled, so a caller that tells a switched-off trace something is caught by its entry in events.
class RecordingTrace : public LinkTrace {
public:
    bool enabled = true;
    std::vector<TraceEvent> events;

    bool Enabled() const override { return enabled; }
    void Sent(const std::string& m, std::span<const uint8_t> f) override { Add(TraceEvent::Sent, m, f); }
    void Received(const std::string& m, std::span<const uint8_t> f) override { Add(TraceEvent::Received, m, f); }
    // The reason is set through the reference Add returns, at once, as the next event may move the
    // vector's elements.
    void Dropped(const std::string& m, std::span<const uint8_t> b, FrameDrop why) override {
        Add(TraceEvent::Dropped, m, b).drop = why;
    }
    void Skipped(const std::string& m, std::span<const uint8_t> b) override { Add(TraceEvent::Skipped, m, b); }
    void Step(const std::string& m, LinkStep step) override { Add(TraceEvent::Step, m, {}).step = step; }

    std::vector<LinkStep> Steps() const {
        std::vector<LinkStep> steps;
        for (const TraceEvent& e : events)
            if (e.kind == TraceEvent::Step) steps.push_back(e.step);
        return steps;
    }
    // Index of the first event of this kind, or events.size() when there is none. Tests compare
    // with that size to tell "not found", and compare two indexes to tell which came first.
    size_t First(TraceEvent::Kind kind) const {
        return static_cast<size_t>(std::find_if(events.begin(), events.end(), [&](const TraceEvent& e) {
                                       return e.kind == kind;
                                   }) - events.begin());
    }

private:
    // A span owns no bytes, so they are copied to outlast the call.
    TraceEvent& Add(TraceEvent::Kind kind, const std::string& meter, std::span<const uint8_t> bytes) {
        return events.emplace_back(TraceEvent{kind, meter, {bytes.begin(), bytes.end()}});
    }
};

// The whole frame of a request that EncodeFixed makes from its opcode alone, for comparing with
// the bytes told as sent.
std::vector<uint8_t> RequestFrame(Op op) {
    const Payload p = EncodeFixed(op);
    return BuildFrame(p.data(), p.length);
}

TEST(Trace, AConnectionThroughTheMirrorTellsStepsAndEveryFrameInOrder) {
    LinkRig rig;
    RecordingTrace trace;
    // Set before AddMeter makes the record and before the first tick, so that the first attempt is
    // told to it as well.
    rig.ports.trace = &trace;
    sim::MeterConfig config;
    config.historyDays = 1;
    rig.AddMeter(config);
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 120));
    r.Disconnect();

    const auto& e = trace.events;
    // The checks below index up to e[3], so a shorter list has to end the test here.
    ASSERT_GE(e.size(), 5u);
    EXPECT_EQ(e[0].kind, TraceEvent::Step);
    EXPECT_EQ(e[0].step, LinkStep::Attempt);
    // Needs no check of kind: other events carry the default, Attempt, so Established can come
    // from a Step event alone.
    EXPECT_EQ(e[1].step, LinkStep::Established);
    EXPECT_EQ(e[2].kind, TraceEvent::Sent);
    EXPECT_EQ(e[2].bytes, RequestFrame(Op::GetMode));
    EXPECT_EQ(e[3].kind, TraceEvent::Received);
    ASSERT_GE(e[3].bytes.size(), 5u);
    // The opcode stands at index 3 of a frame, and an answer carries the one of its request.
    EXPECT_EQ(e[3].bytes[3], static_cast<uint8_t>(Op::GetMode));
    // The full list, not just its ends: a link lost and made again in between would add steps and
    // fail here.
    EXPECT_EQ(trace.Steps(), (std::vector<LinkStep>{LinkStep::Attempt, LinkStep::Established, LinkStep::ClosedByUser}));
    EXPECT_EQ(e.back().step, LinkStep::ClosedByUser);

    // Over a clean link every frame is whole, each request is answered before the next, and the
    // frames told as sent are those the meter read (the last may still be on its way).
    std::vector<std::vector<uint8_t>> sent;
    size_t received = 0;
    for (const TraceEvent& event : e) {
        EXPECT_EQ(event.meter, r.AddressText());
        EXPECT_NE(event.kind, TraceEvent::Dropped);
        EXPECT_NE(event.kind, TraceEvent::Skipped);
        if (event.kind == TraceEvent::Sent || event.kind == TraceEvent::Received) {
            EXPECT_TRUE(IsWholeFrame(event.bytes.data(), event.bytes.size()));
            if (event.kind == TraceEvent::Sent) sent.push_back(event.bytes);
            if (event.kind == TraceEvent::Received) ++received;
            // Compared at each event rather than at the end, so an answer told before its request
            // fails even when the totals agree.
            EXPECT_LE(received, sent.size());
        }
    }
    const auto& requests = rig.Server(0).Requests();
    // Tick steps the meters before the records send, so a request from the last tick is told but
    // not yet read: 40 sent may stand against 39 read. This check comes first because the unsigned
    // subtraction below would wrap, and sent[k] would run past the end, if the meter had read
    // more.
    ASSERT_LE(requests.size(), sent.size());
    EXPECT_LE(sent.size() - requests.size(), 1u);
    for (size_t k = 0; k < requests.size(); ++k)
        EXPECT_EQ(sent[k], BuildFrame(requests[k].data(), requests[k].size())) << "request " << k;
}

TEST(Trace, ABadChecksumAnswerIsDroppedNamingTheChecksumAndItsRequestGoesAgain) {
    LinkRig rig;
    RecordingTrace trace;
    rig.ports.trace = &trace;
    sim::FaultPlan plan;
    // GetMode is the first request on a new link, so the very first answer is the one corrupted.
    plan.Script(Fault::BadChecksum, static_cast<uint8_t>(Op::GetMode), 1);
    rig.AddMeter(sim::MeterConfig(), "tcp:127.0.0.1:0", std::move(plan));
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 120));

    const auto& e = trace.events;
    const size_t dropped = trace.First(TraceEvent::Dropped);
    ASSERT_LT(dropped, e.size());
    EXPECT_EQ(e[dropped].drop, FrameDrop::Checksum);
    std::vector<uint8_t> repaired = e[dropped].bytes;
    ASSERT_GE(repaired.size(), 5u);
    // Only the last byte was altered, so the opcode can still be read from the dropped frame.
    EXPECT_EQ(repaired[3], static_cast<uint8_t>(Op::GetMode));
    repaired.back() ^= 0x5A;  // the simulator's corruption undone gives the meter's answer
    EXPECT_TRUE(IsWholeFrame(repaired.data(), repaired.size()));
    EXPECT_LT(dropped, trace.First(TraceEvent::Received)) << "the first answer is the corrupted one";
    EXPECT_EQ(trace.First(TraceEvent::Skipped), e.size()) << "the dropped frame's bytes are not told again";
    ASSERT_GT(e.size(), dropped + 2);
    // The request follows the drop directly, with no step between them: the record asks again on
    // the same link instead of closing it.
    EXPECT_EQ(e[dropped + 1].kind, TraceEvent::Sent);
    EXPECT_EQ(e[dropped + 1].bytes, RequestFrame(Op::GetMode));
    EXPECT_EQ(e[dropped + 2].kind, TraceEvent::Received);
}

TEST(Trace, ALostLinkTellsLostThenTheAttemptsUntilTheMeterIsBack) {
    LinkRig rig;
    RecordingTrace trace;
    rig.ports.trace = &trace;
    rig.AddMeter(sim::MeterConfig());
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 120));
    rig.StopMeter(0);
    // Long enough for at least one attempt to fail while nothing listens.
    rig.RunFor(25);
    rig.StartMeter(0);
    ASSERT_TRUE(rig.RunUntil([&] { return r.IsConnected() != 0; }, 30));

    // The first two steps are the Attempt and Established of the first link. How many attempts
    // fail meanwhile is not fixed, so the loss is checked from the front of the list and the
    // return from its back.
    std::vector<LinkStep> steps = trace.Steps();
    ASSERT_GE(steps.size(), 6u);
    EXPECT_EQ(steps[2], LinkStep::Lost);
    EXPECT_EQ(steps[3], LinkStep::Attempt);
    EXPECT_EQ(steps[4], LinkStep::AttemptFailed);
    EXPECT_EQ(steps.back(), LinkStep::Established);
    EXPECT_EQ(steps[steps.size() - 2], LinkStep::Attempt);
}

TEST(Trace, ATraceThatIsOffIsToldNothingEvenOverAFaultyLink) {
    LinkRig rig;
    RecordingTrace trace;
    trace.enabled = false;
    rig.ports.trace = &trace;
    // Faults make the record take its drop and resend paths too, so the silence is checked for
    // more than clean traffic.
    rig.AddMeter(sim::MeterConfig(), "tcp:127.0.0.1:0", sim::FaultPlan({0.05, 0.05, 0.05, 0.05, 0.05, 0}, 3));
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 300));
    r.Disconnect();
    // RecordingTrace would have kept anything told to it, so an empty list shows that Enabled() is
    // asked first.
    EXPECT_TRUE(trace.events.empty());
}

// The lines written while the category is on, kept by a message handler.
std::vector<std::string> capturedLines;
// Qt takes a plain function as handler, which can carry no state, so the lines go to a global.
// Messages of other categories are swallowed.
void KeepLine(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (std::string(context.category) == "tessun.link") capturedLines.push_back(message.toStdString());
}

// Switches the category by rules and catches its lines for as long as it lives. Rules, handler and
// capturedLines are global to the process, so only one may exist at a time.
struct CapturedCategory {
    // rules: empty for the default, off.
    explicit CapturedCategory(const QString& rules) {
        capturedLines.clear();
        QLoggingCategory::setFilterRules(rules);
        previous = qInstallMessageHandler(KeepLine);
    }
    // Puts both global settings back, or the next test in the process would run with this one's
    // handler and rules.
    ~CapturedCategory() {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules({});
    }
    QtMessageHandler previous;
};

TEST(Trace, ThePlatformTraceWritesALinePerFrameAndStepWhileItsCategoryIsOn) {
    // Declared before the rig so that it is destroyed after it: lines written while the rig closes
    // still reach KeepLine.
    CapturedCategory category("tessun.link.debug=true");
    LinkRig rig;
    CategoryLinkTrace trace;
    rig.ports.trace = &trace;
    sim::FaultPlan plan;
    plan.Script(Fault::BadChecksum, static_cast<uint8_t>(Op::GetVersion), 1);
    rig.AddMeter(sim::MeterConfig(), "tcp:127.0.0.1:0", std::move(plan));
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(trace.Enabled());
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 120));
    r.Disconnect();

    const std::string meter = r.AddressText();
    ASSERT_GE(capturedLines.size(), 6u);
    // regex_match must cover the whole line: a number with three decimals, the meter's address,
    // one of five words, then some text.
    const std::regex line("[0-9]+\\.[0-9]{3} " + meter + " (sent|received|dropped|skipped|link) .+");
    for (const std::string& l : capturedLines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_TRUE(capturedLines[0].ends_with(" link attempt"));
    EXPECT_TRUE(capturedLines[1].ends_with(" link established"));
    const std::vector<uint8_t> frame = RequestFrame(Op::GetMode);
    // toHex(' ') puts a space between bytes and writes lower case: the bytes 0xAA 0x05 give "aa
    // 05", and toUpper makes that "AA 05", as the trace writes them.
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())).toHex(' ').toUpper();
    EXPECT_TRUE(capturedLines[2].ends_with(" sent " + hex.toStdString())) << capturedLines[2];
    // One answer was scripted to be corrupted, so one such line is expected. The AA is the frame's
    // first byte, so the dropped bytes are written from their start.
    EXPECT_EQ(std::count_if(capturedLines.begin(), capturedLines.end(),
                            [](const std::string& l) { return l.find(" dropped (checksum) AA ") != std::string::npos; }),
              1);
    EXPECT_TRUE(capturedLines.back().ends_with(" link closed by the user"));
}

TEST(Trace, ThePlatformTraceIsOffByDefaultAndWritesNothingThen) {
    CapturedCategory category({});
    LinkRig rig;
    CategoryLinkTrace trace;
    rig.ports.trace = &trace;
    EXPECT_FALSE(trace.Enabled());
    rig.AddMeter(sim::MeterConfig());
    CTessun& r = rig.Record(0);
    ASSERT_TRUE(rig.RunUntil([&] { return MirrorSettled(r); }, 120));
    r.Disconnect();
    // The handler was installed all along, so a line written in spite of the category being off
    // would have been kept.
    EXPECT_TRUE(capturedLines.empty());
}

}  // namespace
}  // namespace tessun::e2e
