// The command line of tessun-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/endpoint.h"
#include "sim/faults.h"
#include "sim/meter_model.h"

namespace tessun::sim {

struct SimOptions {
    std::vector<ListenEndpoint> endpoints;
    MeterConfig meter;  // the first meter; further ones count the address and seed up
    FaultRates faults;
    int64_t answerDelayMs = 0;       // every answer held back this long
    int64_t silentAfterSeconds = -1;  // every link goes silent this long after it opened
    bool help = false;
};

struct ParsedOptions {
    std::optional<SimOptions> options;
    std::string error;  // set when options is empty
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);
// The configuration of the index-th meter (0-based) of the command line.
MeterConfig MeterFor(const SimOptions& options, size_t index);
// Twelve upper-case hexadecimal digits, most significant byte first.
std::string AddressText(uint64_t address);

extern const char* const kUsage;

}  // namespace tessun::sim
