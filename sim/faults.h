// Faults the simulated link injects into the meter's answers, each by rate (seeded) or by script.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tessun::sim {

enum class Fault {
    None,
    Drop,         // the command is carried out, its answer is lost
    BadChecksum,  // carried out, the answer's checksum byte is wrong
    Split,        // carried out, the answer arrives over several reads
    Merge,        // carried out, the answer is held back and arrives in one read with the next one
    Status,       // not carried out, answered with a non-zero status
    Close,        // not carried out, the meter closes the link
};

// Probability per answer of each fault; at most one fault strikes an answer.
struct FaultRates {
    double drop = 0;
    double badChecksum = 0;
    double split = 0;
    double merge = 0;
    double status = 0;
    double close = 0;
};

class FaultPlan {
public:
    explicit FaultPlan(FaultRates rates = {}, uint64_t seed = 1) : rates_(rates), random_(seed) {}

    // Strikes the occurrence-th request (counting from 1) with this opcode, or of any opcode
    // when opcode is 0, counted from now on.
    void Script(Fault fault, uint8_t opcode, int occurrence);
    void SetRates(const FaultRates& rates) { rates_ = rates; }

    // The fault for the next request with this opcode.
    Fault Next(uint8_t opcode);
    // Lengths of the 2..4 pieces that a split answer of this many bytes arrives in.
    std::vector<size_t> SplitPieces(size_t length);
    // How many faults of each kind struck so far (indexed by Fault).
    const std::array<int, 7>& Struck() const { return struck_; }

private:
    struct Scripted {
        Fault fault;
        uint8_t opcode;
        int atCount;  // the request count (of that opcode, or of all) at which it strikes
    };
    Fault FromRates();

    FaultRates rates_;
    std::mt19937_64 random_;
    std::vector<Scripted> script_;
    std::array<int, 256> seen_{};  // requests so far by opcode; index 0 counts all
    std::array<int, 7> struck_{};
};

}  // namespace tessun::sim
