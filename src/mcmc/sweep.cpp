// A sweep: N proposals, each of a kind chosen by weight from the sweep's table
// of move kinds, then the strict bookkeeping check.
#include <string>

#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/switches.h"

namespace tarvo {

// A uniform draw selects the first row whose running share of the total
// weight exceeds it, so a seeded chain's trajectory depends on the order of
// the rows: parameter moves first, then single-site moves, then the
// optional kinds. A new kind is its own file, holding its proposal (declared
// in MCMC beside its statistics record) and its row (declared in
// move_kind.h), and one entry here.
const std::array<const MoveKind*, kNumMoveKinds> kMoveTable = {
    &kParameterMove, &kSingleSiteMove, &kMergeSplitMove, &kGuidedNodeMove};

void MCMC::MCMC_sweep(double beta_arg) {
    beta = beta_arg;
    move_kinds.clear();
    for (const MoveKind* kind : kMoveTable) {
        if (kind->joins(*this)) {
            move_kinds.push_back({kind, kind->weight(*this)});
        }
    }
    proposal_laps_.lap();
    for (int i = 1; i <= num_nodes; ++i) {
        if (verbose) {
            print("MCMC sweep proposal " + std::to_string(i) + " of " + std::to_string(num_nodes));
            proposal_laps_.lap();
        }
        propose_move();
    }
    check_state_bookkeeping(true);
}

void MCMC::propose_move() {
    const double u = uniform_random(rng);
    double total = 0.0;
    for (const WeightedMoveKind& row : move_kinds) {
        total += row.weight;
    }
    double cumulative = 0.0;
    for (const WeightedMoveKind& row : move_kinds) {
        cumulative += row.weight;
        if (cumulative / total > u) {
            const bool accepted = (this->*row.kind->propose)();
            MoveStatistics& statistics = this->*row.kind->statistics;
            ++statistics.proposed;
            statistics.accepted += accepted ? 1 : 0;
            statistics.seconds += proposal_laps_.lap();
            return;
        }
    }
}

}  // namespace tarvo
