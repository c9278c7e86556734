#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvo {

class MCMC;

// What one move kind of a chain has done: the proposals of it the sweeps drew,
// those among them that changed the state, and the seconds they took.
struct MoveStatistics {
    double seconds = 0.0;
    std::int64_t proposed = 0;
    std::int64_t accepted = 0;
};

// One move kind, defined in the file of its proposal: whether it joins a
// sweep of a chain, its weight there (a sweep draws a kind with probability
// weight / sum of weights), the proposal, which returns whether it changed the
// state, and the chain's record of its statistics.
struct MoveKind {
    const char* name;
    bool (*joins)(const MCMC& chain);
    double (*weight)(const MCMC& chain);
    bool (MCMC::*propose)();
    MoveStatistics MCMC::*statistics;
};

// The joining rule of the kinds that every sweep draws from.
inline bool joins_every_sweep(const MCMC& /*chain*/) { return true; }

// A row of the sweep in progress: a kind that joined it and its weight.
struct WeightedMoveKind {
    const MoveKind* kind;
    double weight;
};

extern const MoveKind kParameterMove;   // parameter_proposal.cpp
extern const MoveKind kSingleSiteMove;  // single_site_proposal.cpp
extern const MoveKind kMergeSplitMove;  // merge_split_proposal.cpp
extern const MoveKind kGuidedNodeMove;  // guided_node_move.cpp

// Every move kind, in the order of a sweep's rows (sweep.cpp).
inline constexpr std::size_t kNumMoveKinds = 4;
extern const std::array<const MoveKind*, kNumMoveKinds> kMoveTable;

}  // namespace tarvo
