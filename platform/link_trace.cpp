/*
 * Turns the link's frames and connection steps into debug lines of one logging category. Each
 * override makes its bytes or enum value into text and passes it to Write, which puts the time and
 * the meter in front. The only shared state is the category itself, which Enabled and Write both
 * consult.
 */
#include "platform/link_trace.h"

#include <chrono>

namespace tessun {

// QtWarningMsg is the lowest level enabled by default, so debug lines stay off until a logging
// rule turns them on.
Q_LOGGING_CATEGORY(linkTraceCategory, "tessun.link", QtWarningMsg)

namespace {

// The clock of the record's link times (steady), with milliseconds.
QString MonotonicText() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // The remainder is padded to three digits: 12045 ms gives "12.045", where an unpadded 45 would
    // read as 450 ms.
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QByteArray Hex(std::span<const uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// With no default label a compiler can warn when a new enumerator has no text; a value outside the
// list gives "?".
const char* DropText(FrameDrop why) {
    switch (why) {
    case FrameDrop::Checksum: return "checksum";
    case FrameDrop::Length: return "length";
    case FrameDrop::LateAnswer: return "late answer";
    case FrameDrop::UnmatchedBlock: return "unmatched block";
    case FrameDrop::Duplicate: return "duplicate acknowledgement";
    }
    return "?";
}

const char* StepText(LinkStep step) {
    switch (step) {
    case LinkStep::Attempt: return "attempt";
    case LinkStep::Established: return "established";
    case LinkStep::AttemptFailed: return "attempt failed, trying again";
    case LinkStep::GivenUp: return "given up";
    case LinkStep::ClosedByUser: return "closed by the user";
    case LinkStep::Lost: return "closed: lost";
    case LinkStep::Idle: return "closed: idle";
    case LinkStep::Suspended: return "closed: suspend";
    }
    return "?";
}

void Write(const std::string& meter, const char* what, const QByteArray& rest) {
    // noquote keeps the QByteArray out of quotation marks. The macro skips the streaming when the
    // category is off, but the callers' Hex has run by then, so asking Enabled first saves that
    // work.
    qCDebug(linkTraceCategory).noquote() << MonotonicText() << meter.c_str() << what << rest;
}

}  // namespace

bool CategoryLinkTrace::Enabled() const { return linkTraceCategory().isDebugEnabled(); }

void CategoryLinkTrace::Sent(const std::string& meter, std::span<const uint8_t> frame) {
    Write(meter, "sent", Hex(frame));
}

void CategoryLinkTrace::Received(const std::string& meter, std::span<const uint8_t> frame) {
    Write(meter, "received", Hex(frame));
}

void CategoryLinkTrace::Dropped(const std::string& meter, std::span<const uint8_t> bytes, FrameDrop why) {
    // Starting from a QByteArray makes each + join text; two plain char pointers could not be
    // added.
    Write(meter, "dropped", QByteArray("(") + DropText(why) + ") " + Hex(bytes));
}

void CategoryLinkTrace::Skipped(const std::string& meter, std::span<const uint8_t> bytes) {
    Write(meter, "skipped", Hex(bytes));
}

void CategoryLinkTrace::Step(const std::string& meter, LinkStep step) {
    Write(meter, "link", StepText(step));
}

}  // namespace tessun
