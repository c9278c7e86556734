// A sweep: N proposals, each of a kind chosen by weight from the sweep's table
// of move kinds, then the strict bookkeeping check.
#include <cmath>
#include <string>

#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/stopwatch.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

// The merge-split row's weight is merge_split_rate's, about ten proposals per
// sweep by default. A split revisits every member of its group about three
// times, each visit costing about one node move, so ten proposals cost about
// 60 / B node moves per node with B groups; hopeless merges are rejected after
// scoring the merge alone. On planted graphs of 1,000 nodes, ten per sweep
// reached the planted partition in about 80 sweeps where one per sweep did not
// within 150.

// Guided node moves for each single-site move. On a planted graph of 10,000
// nodes and 30 groups, held at its groups, the description length's
// autocorrelation time fell from 16-22 sweeps (single-site moves only) to 6
// with one guided move per single-site move, and to 3 with three, while a
// sweep took half the time: a guided target in the node's own group ends the
// proposal before any move. The single-site moves stay for the splits and
// merges of single nodes, which change the number of groups.
constexpr double kGuidedMovesPerSingleSiteMove = 3.0;

}  // namespace

void MCMC::MCMC_sweep(double beta_arg) {
    beta = beta_arg;
    const double n = static_cast<double>(num_nodes);
    // A uniform draw selects the first row whose running share of the total
    // weight exceeds it, so the order of the rows is part of a seeded chain's
    // trajectory: parameter moves first, then single-site moves, then any
    // optional kind.
    move_kinds.clear();
    move_kinds.push_back({"parameter_move",
                          std::sqrt(n) * static_cast<double>(free_parameters.size()),
                          &MCMC::propose_parameter_move, &MCMC::time_parameter_proposals});
    move_kinds.push_back({"single_site_move", n, &MCMC::propose_single_site_move,
                          &MCMC::time_single_site_proposals});
    if (merge_split && !num_groups_fixed) {
        move_kinds.push_back({"merge_split_move", merge_split_rate.weight(),
                              &MCMC::propose_merge_split_move,
                              &MCMC::time_merge_split_proposals});
    }
    if (guided_moves) {
        move_kinds.push_back({"guided_node_move", kGuidedMovesPerSingleSiteMove * n,
                              &MCMC::propose_guided_node_move,
                              &MCMC::time_guided_node_moves});
    }
    for (int i = 1; i <= num_nodes; ++i) {
        if (verbose) {
            print("MCMC sweep proposal " + std::to_string(i) + " of " + std::to_string(num_nodes));
        }
        propose_move();
    }
    check_state_bookkeeping(true);
}

void MCMC::propose_move() {
    const Stopwatch stopwatch;
    const double u = uniform_random(rng);
    double total = 0.0;
    for (const MoveKind& kind : move_kinds) {
        total += kind.weight;
    }
    double cumulative = 0.0;
    for (const MoveKind& kind : move_kinds) {
        cumulative += kind.weight;
        if (cumulative / total > u) {
            (this->*kind.propose)();
            this->*kind.timer += stopwatch.seconds();
            return;
        }
    }
}

}  // namespace tarvo
