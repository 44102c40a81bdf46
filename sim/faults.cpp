/*
 * Decides which fault strikes each request. Next counts the request, then takes a matching script
 * entry, which is used up, or else draws from the rates. Draws and split points share one seeded
 * generator, so the same calls in the same order repeat a run.
 */
#include "sim/faults.h"

#include <algorithm>

namespace tessun::sim {

void FaultPlan::Script(Fault fault, uint8_t opcode, int occurrence) {
    script_.push_back({fault, opcode, seen_[opcode] + occurrence});
}

Fault FaultPlan::FromRates() {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    const std::array<std::pair<Fault, double>, 6> ladder{{
        {Fault::Close, rates_.close},
        {Fault::Status, rates_.status},
        {Fault::Drop, rates_.drop},
        {Fault::BadChecksum, rates_.badChecksum},
        {Fault::Merge, rates_.merge},
        {Fault::Split, rates_.split},
    }};
    // Stacks the rates into intervals: with close 0.1 and status 0.2, a draw of 0.05 closes, 0.25
    // gives status, and 0.5 falls past both.
    double edge = 0;
    for (const auto& [fault, rate] : ladder) {
        edge += rate;
        if (u < edge) return fault;
    }
    return Fault::None;
}

Fault FaultPlan::Next(uint8_t opcode) {
    ++seen_[0];
    // Index 0 is the total, so a request with opcode 0 must not count twice.
    if (opcode != 0) ++seen_[opcode];
    Fault fault = Fault::None;
    const auto hit = std::find_if(script_.begin(), script_.end(), [&](const Scripted& s) {
        return seen_[s.opcode] == s.atCount && (s.opcode == 0 || s.opcode == opcode);
    });
    if (hit != script_.end()) {
        fault = hit->fault;
        script_.erase(hit);
    } else {
        fault = FromRates();
    }
    ++struck_[static_cast<size_t>(fault)];
    return fault;
}

std::vector<size_t> FaultPlan::SplitPieces(size_t length) {
    if (length < 2) return {length};
    const size_t pieces = std::min<size_t>(length, 2 + random_() % 3);
    std::vector<size_t> cuts{0, length};
    while (cuts.size() < pieces + 1) {
        // Cuts lie strictly inside the answer and are distinct, so no piece is empty: cuts 3 and 7
        // of 10 bytes give 3, 4, 3.
        const size_t cut = 1 + random_() % (length - 1);
        if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<size_t> sizes;
    for (size_t k = 1; k < cuts.size(); ++k) sizes.push_back(cuts[k] - cuts[k - 1]);
    return sizes;
}

}  // namespace tessun::sim
