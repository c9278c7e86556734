// The merge-split move: restricted-Gibbs split-merge (Jain & Neal 2004, J.
// Comput. Graph. Stat. 13:158). Two distinct nodes i and j are drawn. In one
// group, they propose to split it into i's part and j's part; in two groups,
// they propose to merge them. The split is built by restricted Gibbs sweeps
// over the other members S of the group, each node choosing between the two
// parts in proportion to the target; a merge scores the reverse split, the
// probability that the same sweeps would return each node of S to its current
// side. Both start from a launch state that is drawn alike in either
// direction (random sides, then a few Gibbs sweeps), so it cancels from the
// ratio.
//
// Target, over partitions up to relabelling, at inverse temperature beta:
//   pi(X) ~ B! exp(-H_b - beta H_A_G_b),
// the distribution the single-site chain leaves invariant. A split thus
// carries the factor B + 1 and a merge 1/B besides the exponential, and the
// Metropolis-Hastings ratio is
//   split: (B + 1) exp(-dH) / q_split,    merge: exp(-dH) q_reverse / B,
// with dH = dH_b + beta dH_A_G_b; the pair (i, j) is drawn alike both ways.
// Everything runs in log space; parameters stay fixed during the move; the
// random draws come in a fixed order: i, j, one per node of S for the launch,
// one per node and sweep of the Gibbs sweeps, then the acceptance draw.
#include <cmath>
#include <cstdint>
#include <string>

#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

// Gibbs sweeps between the random launch and the sweep that is scored.
constexpr int kIntermediateGibbsSweeps = 3;

// log(1 / (1 + e^-x)) without overflow for either sign of x.
double log_logistic(double x) {
    return x >= 0.0 ? -std::log1p(std::exp(-x)) : x - std::log1p(std::exp(x));
}

}  // namespace

MCMC::Terms MCMC::terms() const { return {H_b, H_k, H_M, H_A_G_k_M_b, H_A_G_b, H_A_b}; }

// Used when the partition is back where the terms were saved: the saved
// values are then exact, while undoing the moves would add rounding drift.
void MCMC::restore_terms(const Terms& saved) {
    H_b = saved.H_b;
    H_k = saved.H_k;
    H_M = saved.H_M;
    H_A_G_k_M_b = saved.H_A_G_k_M_b;
    H_A_G_b = saved.H_A_G_b;
    H_A_b = saved.H_A_b;
}

// The members of the groups of i and j other than i and j, in member-list
// order, each marked with whether it starts in j's group.
void MCMC::gather_merge_split_scope(int i, int j) {
    scope_nodes_.clear();
    scope_with_j_.clear();
    scope_nodes_.reserve(static_cast<std::size_t>(num_nodes));
    scope_with_j_.reserve(static_cast<std::size_t>(num_nodes));
    const int group_of_i = partition[i];
    const int group_of_j = partition[j];
    for (const int group : {group_of_i, group_of_j}) {
        for (const int k : group_members[group]) {
            if (k != i && k != j) {
                scope_nodes_.push_back(k);
                scope_with_j_.push_back(static_cast<char>(group == group_of_j));
            }
        }
        if (group_of_i == group_of_j) {
            break;
        }
    }
}

// The launch state: every node of S on i's or j's side with probability 1/2.
void MCMC::launch_restricted_gibbs(int group_of_i, int group_of_j) {
    for (const int k : scope_nodes_) {
        const int side = uniform_random(rng) < 0.5 ? group_of_j : group_of_i;
        if (partition[k] != side) {
            single_node_[0] = k;
            flip_nodes(single_node_, side);
        }
    }
}

// One restricted Gibbs step of `node` between the group of i and the group of
// j, which both keep their anchor node, so no group opens or closes. The node
// ends on a side with probability proportional to the tempered target of the
// two states; with `forced` >= 0 it ends in that group instead of a drawn one.
// Returns the log-probability of the side it ends on.
double MCMC::restricted_gibbs_step(int node, int group_of_i, int group_of_j, int forced) {
    const int here = partition[node];
    const int there = here == group_of_i ? group_of_j : group_of_i;
    const Terms before = terms();
    single_node_[0] = node;
    flip_nodes(single_node_, there);
    const double change = (H_b - before.H_b) + beta * (H_A_G_b - before.H_A_G_b);
    const bool stays_there = forced < 0 ? uniform_random(rng) < std::exp(log_logistic(-change))
                                        : forced == there;
    if (stays_there) {
        return log_logistic(-change);
    }
    flip_nodes(single_node_, here);
    restore_terms(before);
    return log_logistic(change);
}

void MCMC::propose_merge_split_move() {
    if (verbose) {
        print("Proposing merge-split move " + std::string(33, '='));
    }
    if (num_nodes < 2 || num_groups_fixed) {
        return;
    }
    const int i = uniform_int(rng, 0, num_nodes - 1);
    int j = uniform_int(rng, 0, num_nodes - 2);
    if (j >= i) {
        ++j;
    }
    const int B = num_groups;
    const Terms before = terms();
    const int group_of_i = partition[i];
    const bool split = partition[j] == group_of_i;
    gather_merge_split_scope(i, j);
    listed_nodes_.reserve(static_cast<std::size_t>(num_nodes));

    // j opens the new group for a split; for a merge both groups stand.
    int group_of_j = partition[j];
    if (split) {
        ++merge_split_splits_proposed;
        single_node_[0] = j;
        flip_nodes(single_node_, B);
        group_of_j = B;
    } else {
        ++merge_split_merges_proposed;
    }
    launch_restricted_gibbs(group_of_i, group_of_j);
    for (int sweep = 0; sweep < kIntermediateGibbsSweeps; ++sweep) {
        for (const int k : scope_nodes_) {
            restricted_gibbs_step(k, group_of_i, group_of_j, -1);
        }
    }
    // The scored sweep: drawn for a split, returning every node to its
    // starting side for a merge.
    double log_q = 0.0;
    for (std::size_t s = 0; s < scope_nodes_.size(); ++s) {
        const int forced = split ? -1 : (scope_with_j_[s] != 0 ? group_of_j : group_of_i);
        log_q += restricted_gibbs_step(scope_nodes_[s], group_of_i, group_of_j, forced);
    }

    if (!split) {
        // The partition is the starting one again, labels included.
        restore_terms(before);
        const std::vector<int>& members_of_j = group_members[group_of_j];
        listed_nodes_.assign(members_of_j.begin(), members_of_j.end());
        flip_nodes(listed_nodes_, group_of_i);
    }
    const double change = (H_b - before.H_b) + beta * (H_A_G_b - before.H_A_G_b);
    const double log_ratio = split ? std::log(B + 1.0) - change - log_q
                                   : -std::log(static_cast<double>(B)) - change + log_q;
    if (uniform_random(rng) < std::exp(log_ratio)) {
        ++(split ? merge_split_splits_accepted : merge_split_merges_accepted);
        return;
    }
    if (split) {
        const std::vector<int>& members_of_j = group_members[group_of_j];
        listed_nodes_.assign(members_of_j.begin(), members_of_j.end());
        flip_nodes(listed_nodes_, group_of_i);
    } else {
        // The former members of j's group leave the merged group again.
        flip_nodes(listed_nodes_, num_groups);
    }
    restore_terms(before);
}

}  // namespace tarvo
