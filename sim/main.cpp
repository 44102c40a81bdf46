// tessun-sim: serves one simulated meter per endpoint until SIGINT or SIGTERM.
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/meter_server.h"
#include "sim/options.h"
#include "sim/real_clock.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void InstallSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Longer than a client's 100 ms poll period, so the pieces of a split answer arrive in separate reads.
constexpr int64_t kSplitPieceGapMilliseconds = 150;

}  // namespace

int main(int argc, char** argv) {
    using namespace tessun::sim;
    const auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "tessun-sim: %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }
    const SimOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    InstallSignals();
    RealClock clock;
    SteadyMilliseconds pace;
    std::vector<std::unique_ptr<MeterModel>> meters;
    std::vector<std::unique_ptr<MeterServer>> servers;
    for (size_t i = 0; i < options.endpoints.size(); ++i) {
        const MeterConfig config = MeterFor(options, i);
        meters.push_back(std::make_unique<MeterModel>(config, clock.Now()));
        servers.push_back(std::make_unique<MeterServer>(*meters.back(), clock, FaultPlan(options.faults, config.seed)));
        servers.back()->PaceSplitPieces(pace, kSplitPieceGapMilliseconds);
        servers.back()->LogRequests(false);
        servers.back()->DelayAnswers(options.answerDelayMs);
        servers.back()->SilentAfter(options.silentAfterSeconds);
        std::string error;
        if (!servers.back()->Listen(options.endpoints[i], &error)) {
            std::fprintf(stderr, "tessun-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("listening %s %s\n", servers.back()->Endpoint().Text().c_str(), AddressText(config.address).c_str());
        std::fflush(stdout);
    }
    // Each pass steps every meter, then sleeps until a socket is ready or the next timed event
    // is due; a signal ends the sleep early.
    std::vector<pollfd> fds;
    while (!stopRequested) {
        for (auto& server : servers) server->Step();
        fds.clear();
        int timeoutMs = -1;
        for (const auto& server : servers) server->AddWaits(fds, timeoutMs);
        if (!stopRequested) poll(fds.data(), fds.size(), timeoutMs);
    }
    return 0;
}
