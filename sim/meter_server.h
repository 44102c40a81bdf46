// Serves one simulated meter on one endpoint: one connection at a time, as a serial-port link
// would, non-blocking throughout. The caller steps it; each Step accepts, reads, answers and
// lets the meter's time run to the clock's time, so real time and a test's clock drive it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <poll.h>
#include <string>
#include <vector>

#include "sim/endpoint.h"
#include "sim/faults.h"
#include "sim/meter_model.h"
#include "meterlink/ports.h"
#include "sim/request_reader.h"

namespace tessun::sim {

// Seconds a restarting meter (entering or leaving update mode) takes to accept links again.
inline constexpr int64_t kRestartSeconds = 2;

class MeterServer {
public:
    MeterServer(MeterModel& model, const Clock& clock, FaultPlan faults = FaultPlan());
    ~MeterServer();
    MeterServer(const MeterServer&) = delete;
    MeterServer& operator=(const MeterServer&) = delete;

    bool Listen(const ListenEndpoint& endpoint, std::string* error);
    // The endpoint as bound (the port that was picked for port 0).
    const ListenEndpoint& Endpoint() const { return endpoint_; }

    void Step();
    // The meter drops its link now.
    void CloseLink();
    // Holds each later piece of a split answer back until gap has passed on this clock (tessun-sim:
    // milliseconds); without it a later piece goes out one Step after the one before.
    void PaceSplitPieces(const Clock& pace, int64_t gap);
    // Holds the next `count` answers (every later one for -1) back by delay on the pace clock
    // (Steps without one), as a meter that is slow to answer.
    void DelayAnswers(int64_t delay, int count = -1);
    // A silent meter keeps its link open and takes requests but answers none, as a meter that
    // hung. SilentAfter makes every link go silent that many seconds after it was accepted.
    void SetSilent(bool silent) { silent_ = silent; }
    void SilentAfter(int64_t seconds) { silentAfter_ = seconds; }

    // What the server waits for until its next Step is due: adds the sockets to watch and lowers
    // timeoutMs (-1: none) to the time until its next timed event, in milliseconds of the pace clock.
    void AddWaits(std::vector<pollfd>& fds, int& timeoutMs) const;
    // A request is waiting to be answered at the next Step.
    bool RequestWaiting() const { return client_ >= 0 && out_.empty() && reader_.HasRequest(); }

    bool Connected() const { return client_ >= 0; }
    int Connections() const { return connections_; }
    // Every request payload in arrival order (including those a fault struck), while logging is on.
    const std::vector<std::vector<uint8_t>>& Requests() const { return log_; }
    // The log is for tests; a long-running meter turns it off so that it does not grow.
    void LogRequests(bool on) { logging_ = on; }
    // Request bytes read but not yet answered, and answer bytes not yet sent.
    size_t BufferedInput() const { return reader_.Buffered(); }
    size_t PendingOutput() const;
    // Requests that arrived while the meter still owed an answer: request bytes were waiting when
    // the last piece of an answer went out. A client that keeps one request in flight sends none.
    int RequestsWhileOwed() const { return requestsWhileOwed_; }
    MeterModel& Model() { return model_; }
    FaultPlan& Faults() { return faults_; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        bool laterPieceFollows;  // the next chunk is a later piece of the same answer
        int64_t dueAt = 0;       // on the pace clock: not sent before
        bool waitingRequestChecked = false;  // the last piece: whether a request waited was counted
    };

    void AcceptPending(int64_t now);
    void ReadClient();
    void AnswerRequests();
    void Supervise(int64_t now);
    void AnswerRequest(const std::vector<uint8_t>& request);
    void QueueAnswer(std::vector<uint8_t> frame, const std::vector<size_t>& pieces);
    void HoldBack(size_t chunk);
    void Flush();
    void DropClient();
    bool Silent() const;
    int64_t OutputDueAt() const;
    int64_t PaceNow() const { return pace_ ? pace_->Now() : steps_; }

    MeterModel& model_;
    const Clock& clock_;
    FaultPlan faults_;
    const Clock* pace_ = nullptr;
    int64_t pieceGap_ = 1;
    int64_t steps_ = 0;
    int64_t nextPieceAt_ = 0;  // on the pace clock
    ListenEndpoint endpoint_;
    int listener_ = -1;
    int client_ = -1;
    int connections_ = 0;
    RequestReader reader_;
    std::deque<Chunk> out_;
    std::vector<uint8_t> held_;  // a merged answer waiting for the next one
    bool closeAfterFlush_ = false;
    int64_t now_ = 0;
    int64_t restartUntil_ = 0;
    int superviseSeconds_ = 0;  // 0: the link is not supervised
    int64_t lastRequest_ = 0;
    std::vector<std::vector<uint8_t>> log_;
    bool logging_ = true;
    int64_t answerDelay_ = 0;
    int delayedAnswers_ = 0;  // answers still to delay; -1 every one
    bool silent_ = false;
    int64_t silentAfter_ = -1;
    int64_t acceptedAt_ = 0;
    int requestsWhileOwed_ = 0;
};

}  // namespace tessun::sim
