// Serves one simulated meter on one endpoint: one connection at a time, as a serial-port link
// would, non-blocking throughout. The caller steps it; each Step accepts, reads, answers and
// lets the meter's time run to the clock's time, so real time and a test's clock drive it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "endpoint.h"
#include "faults.h"
#include "meter_model.h"
#include "ports.h"
#include "request_reader.h"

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

    bool Connected() const { return client_ >= 0; }
    int Connections() const { return connections_; }
    // Every request payload in arrival order (including those a fault struck), while logging is on.
    const std::vector<std::vector<uint8_t>>& Requests() const { return log_; }
    // The log is for tests; a long-running meter turns it off so that it does not grow.
    void LogRequests(bool on) { logging_ = on; }
    // Request bytes read but not yet answered, and answer bytes not yet sent.
    size_t BufferedInput() const { return reader_.Buffered(); }
    size_t PendingOutput() const;
    MeterModel& Model() { return model_; }
    FaultPlan& Faults() { return faults_; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        bool laterPieceFollows;  // the next chunk is a later piece of the same answer
    };

    void AcceptPending(int64_t now);
    void ReadClient();
    void AnswerRequests();
    void Supervise(int64_t now);
    void AnswerRequest(const std::vector<uint8_t>& request);
    void QueueAnswer(std::vector<uint8_t> frame, const std::vector<size_t>& pieces);
    void Flush();
    void DropClient();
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
};

}  // namespace tessun::sim
