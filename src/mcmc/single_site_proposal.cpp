// The partition move: one node is moved to another group, split off into a
// new group, or (when alone) merged into another group, and the proposal is
// accepted by a Metropolis test on the change of H_A_G_b. A rejected proposal
// is undone by a second flip_nodes; no state is copied.
#include <cmath>
#include <iostream>

#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/inconsistent_state.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

enum class Proposal { ordinary, split, merge };

}  // namespace

bool MCMC::propose_single_site_move() {
    if (verbose) {
        print("Proposing single site move " + std::string(33, '='));
    }
    const double u1 = uniform_random(rng);
    const int B = num_groups;

    // A node is drawn by group, then by position in the group's member list.
    const int a = uniform_int(rng, 0, B - 1);
    if (node_counts[a] == 0) {
        return false;
    }
    const int i = group_members[a][uniform_int(rng, 0, node_counts[a] - 1)];

    Proposal kind = Proposal::ordinary;
    int t = 0;
    if (node_counts[a] == 1) {
        if (num_groups_fixed || u1 <= (B - 1.0) / num_nodes || B == 1) {
            return false;
        }
        kind = Proposal::merge;
        t = uniform_int(rng, 0, B - 2);
    } else if (u1 <= static_cast<double>(B) / num_nodes) {
        if (num_groups_fixed) {
            return false;
        }
        kind = Proposal::split;
        t = B;
    } else {
        t = uniform_int(rng, 0, B - 1);
        if (t == a) {
            return false;
        }
    }

    const double h0 = H_A_G_b;
    single_node_[0] = i;
    flip_nodes(single_node_, t);
    const double D = H_A_G_b - h0;

    const double u2 = uniform_random(rng);
    const double p = std::exp((-beta) * D);
    if (u2 < p) {
        return true;
    }

    if (kind == Proposal::merge) {
        // Back into a singleton group; it now carries the last label.
        flip_nodes(single_node_, num_groups);
        if (node_counts[num_groups - 1] != 1 || partition[i] != num_groups - 1) {
            throw InconsistentState(
                "Error: failed to undo merge move. Node is not in its own singleton group after "
                "flip_nodes.");
        }
    } else {
        undo_node_move(a);
        if (partition[i] != a) {
            throw InconsistentState(
                "Error: failed to undo move. Node is not back in its original group after "
                "flip_nodes.");
        }
    }
    return false;
}

// One proposal per node in a sweep's weights, in every sweep.
const MoveKind kSingleSiteMove = {
    "single_site_move", &joins_every_sweep,
    [](const MCMC& chain) { return static_cast<double>(chain.num_nodes); },
    &MCMC::propose_single_site_move, &MCMC::single_site_moves};

}  // namespace tarvo
