#include "sim/meter_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "meterlink/frame.h"
#include "sim/meter_responder.h"

namespace tessun::sim {
namespace {

constexpr size_t kReadChunk = 512;  // request bytes read at most per Step

bool Writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

// A serial link delivers each answer and each request at once: no Nagle delay for our pieces,
// and the peer's requests are acknowledged at once so that its own Nagle never holds the next
// one back while the test clock runs far ahead of the kernel's delayed acknowledgement.
void TuneTcpLink(int fd, bool tcp) {
    if (!tcp) return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Request bytes wait in the socket (a peer that only closed has none).
bool BytesWaiting(int fd) {
    uint8_t byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void CloseSocket(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

}  // namespace

MeterServer::MeterServer(MeterModel& model, const Clock& clock, FaultPlan faults)
    : model_(model), clock_(clock), faults_(std::move(faults)) {}

MeterServer::~MeterServer() {
    if (client_ >= 0) CloseSocket(client_);
    if (listener_ >= 0) close(listener_);
    if (listener_ >= 0 && endpoint_.kind == ListenEndpoint::Kind::Unix) unlink(endpoint_.path.c_str());
}

bool MeterServer::Listen(const ListenEndpoint& endpoint, std::string* error) {
    endpoint_ = endpoint;
    listener_ = OpenListener(endpoint_, error);
    return listener_ >= 0;
}

void MeterServer::PaceSplitPieces(const Clock& pace, int64_t gap) {
    pace_ = &pace;
    pieceGap_ = gap;
}

void MeterServer::DelayAnswers(int64_t delay, int count) {
    answerDelay_ = delay;
    delayedAnswers_ = count;
}

bool MeterServer::Silent() const { return silent_ || (silentAfter_ >= 0 && now_ - acceptedAt_ >= silentAfter_); }

int64_t MeterServer::OutputDueAt() const {
    return out_.empty() ? 0 : std::max(nextPieceAt_, out_.front().dueAt);
}

void MeterServer::AddWaits(std::vector<pollfd>& fds, int& timeoutMs) const {
    const auto lower = [&timeoutMs](int64_t ms) {
        const int bounded = static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
        if (timeoutMs < 0 || bounded < timeoutMs) timeoutMs = bounded;
    };
    // Supervision and the end of a restart are judged in whole seconds of the meter's clock.
    constexpr int64_t kSecondMs = 1000;
    const bool restarting = now_ < restartUntil_;
    if (listener_ >= 0 && !restarting) fds.push_back({listener_, POLLIN, 0});
    if (restarting) lower(kSecondMs);
    if (client_ < 0) return;
    if (superviseSeconds_ > 0) lower(kSecondMs);
    if (out_.empty()) {
        if (RequestWaiting() && !Silent()) lower(0);
        if (!closeAfterFlush_ && reader_.Room() > 0) fds.push_back({client_, POLLIN, 0});
        return;
    }
    const int64_t wait = OutputDueAt() - PaceNow();
    if (wait > 0) {
        lower(wait);
        fds.push_back({client_, 0, 0});  // a hang-up still wakes the wait
    } else {
        fds.push_back({client_, POLLOUT, 0});
    }
}

size_t MeterServer::PendingOutput() const {
    size_t bytes = held_.size();
    for (const Chunk& chunk : out_) bytes += chunk.bytes.size();
    return bytes;
}

void MeterServer::Step() {
    ++steps_;
    now_ = clock_.Now();
    model_.AdvanceTo(now_);
    // One zero time-out readiness test for the link and the listener.
    std::array<pollfd, 2> ready{{{client_, POLLIN, 0}, {listener_, POLLIN, 0}}};
    if (poll(ready.data(), ready.size(), 0) < 0) return;
    if (client_ >= 0 && (ready[0].revents & (POLLHUP | POLLERR)) && !out_.empty()) DropClient();  // gone
    if (client_ >= 0 && (ready[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadClient();
    AnswerRequests();
    if (client_ >= 0) Supervise(now_);
    if (listener_ >= 0 && (ready[1].revents & POLLIN)) AcceptPending(now_);
}

void MeterServer::AcceptPending(int64_t now) {
    if (now < restartUntil_) return;
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (client_ >= 0) {
            CloseSocket(fd);  // the meter serves one link at a time
            continue;
        }
        client_ = fd;
        TuneTcpLink(client_, endpoint_.kind == ListenEndpoint::Kind::Tcp);
        ++connections_;
        lastRequest_ = now;
        acceptedAt_ = now;
        superviseSeconds_ = 0;
    }
}

// One bounded read a Step, and none while an answer still waits to go out: a serial meter holds
// the sender back, so a client that floods or never reads cannot grow the buffers or stall a Step.
void MeterServer::ReadClient() {
    std::array<uint8_t, kReadChunk> buffer{};
    const size_t room = std::min(buffer.size(), reader_.Room());
    if (!out_.empty() || room == 0) return;
    const ssize_t n = recv(client_, buffer.data(), room, MSG_DONTWAIT);
    if (n > 0) {
        reader_.Feed(buffer.data(), static_cast<size_t>(n));
        TuneTcpLink(client_, endpoint_.kind == ListenEndpoint::Kind::Tcp);  // quick acks do not stick
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    DropClient();
}

// Requests one at a time, each once the answer before it is out, as a serial meter takes them:
// at most one answer a Step, so that answers to requests that came together still arrive apart.
void MeterServer::AnswerRequests() {
    Flush();
    bool answered = false;
    while (!answered && client_ >= 0 && !closeAfterFlush_ && out_.empty()) {
        const auto request = reader_.Next();
        if (!request) break;
        lastRequest_ = now_;
        if (Silent()) continue;  // taken, never answered
        AnswerRequest(*request);
        answered = true;
    }
    Flush();
}

void MeterServer::Supervise(int64_t now) {
    if (superviseSeconds_ > 0 && now - lastRequest_ > superviseSeconds_) DropClient();
}

void MeterServer::AnswerRequest(const std::vector<uint8_t>& request) {
    const uint8_t opcode = request[0];
    if (logging_) log_.push_back(request);
    const Fault fault = faults_.Next(opcode);
    if (fault == Fault::Close) {
        DropClient();
        return;
    }
    if (fault == Fault::Status) {
        const Payload refused = StatusAnswer(opcode, Status::Busy);
        QueueAnswer(BuildFrame(refused.data(), refused.length), {});
        return;
    }
    const Answer answer = Respond(model_, request.data(), request.size(), now_);
    if (answer.superviseSeconds >= 0) superviseSeconds_ = answer.superviseSeconds;
    if (model_.RestartPending()) closeAfterFlush_ = true;
    std::vector<uint8_t> frame = BuildFrame(answer.payload.data(), answer.payload.length);
    switch (fault) {
        case Fault::Drop:
            return;
        case Fault::BadChecksum:
            frame.back() ^= 0x5A;
            QueueAnswer(std::move(frame), {});
            return;
        case Fault::Merge:
            if (!held_.empty()) break;  // one answer is held at most; this one takes it along
            held_ = std::move(frame);
            return;
        case Fault::Split: {
            const std::vector<size_t> pieces = faults_.SplitPieces(frame.size());
            QueueAnswer(std::move(frame), pieces);
            return;
        }
        default:
            break;
    }
    QueueAnswer(std::move(frame), {});
}

void MeterServer::QueueAnswer(std::vector<uint8_t> frame, const std::vector<size_t>& pieces) {
    const size_t first = out_.size();
    std::vector<uint8_t> bytes = std::move(held_);
    held_.clear();
    const size_t heldLength = bytes.size();
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    if (pieces.size() < 2) {
        out_.push_back({std::move(bytes), false});
        HoldBack(first);
        return;
    }
    size_t at = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const size_t length = pieces[k] + (k == 0 ? heldLength : 0);
        out_.push_back({std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                             bytes.begin() + static_cast<long>(at + length)),
                        k + 1 < pieces.size()});
        at += length;
    }
    HoldBack(first);
}

void MeterServer::HoldBack(size_t chunk) {
    if (delayedAnswers_ == 0 || answerDelay_ <= 0 || chunk >= out_.size()) return;
    out_[chunk].dueAt = PaceNow() + answerDelay_;
    if (delayedAnswers_ > 0) --delayedAnswers_;
}

void MeterServer::Flush() {
    while (client_ >= 0 && !out_.empty() && PaceNow() >= OutputDueAt() && Writable(client_)) {
        Chunk& chunk = out_.front();
        if (!chunk.laterPieceFollows && !chunk.waitingRequestChecked) {
            // The client cannot have seen this answer yet: whatever it sent meanwhile came while owed.
            chunk.waitingRequestChecked = true;
            if (reader_.Buffered() > 0 || BytesWaiting(client_)) ++requestsWhileOwed_;
        }
        const ssize_t n = send(client_, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) {
            DropClient();
            return;
        }
        if (static_cast<size_t>(n) < chunk.bytes.size()) {
            chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + n);
            return;
        }
        const bool laterPieceFollows = chunk.laterPieceFollows;
        out_.pop_front();
        if (laterPieceFollows) nextPieceAt_ = PaceNow() + pieceGap_;
    }
    if (client_ >= 0 && closeAfterFlush_ && out_.empty()) DropClient();
}

void MeterServer::CloseLink() {
    if (client_ >= 0) DropClient();
}

void MeterServer::DropClient() {
    CloseSocket(client_);
    client_ = -1;
    reader_.Clear();
    out_.clear();
    held_.clear();
    closeAfterFlush_ = false;
    nextPieceAt_ = 0;
    superviseSeconds_ = 0;
    if (model_.RestartPending()) {
        model_.Restart();
        restartUntil_ = now_ + kRestartSeconds;
    }
}

}  // namespace tessun::sim
