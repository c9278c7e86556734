// The merge-split move: restricted-Gibbs split-merge (Jain & Neal 2004, J.
// Comput. Graph. Stat. 13:158), with anchor pairs drawn along edges. Two
// distinct anchor nodes i and j are drawn. In one group, they propose to split
// it into i's part and j's part; in two groups, they propose to merge them.
// The split is built by restricted Gibbs sweeps over the other members S of
// the group, each node choosing between the two parts in proportion to the
// target; a merge scores the reverse split, the probability that the same
// sweeps would return each node of S to its current side. Both start from a
// launch state that is drawn alike in either direction (random sides, then a
// Gibbs sweep), so it cancels from the ratio.
//
// Target, over partitions up to relabelling, at inverse temperature beta:
//   pi(X) ~ B! exp(-H_b - beta H_A_G_b),
// the distribution the single-site chain leaves invariant. A split thus
// carries the factor B + 1 and a merge 1/B besides the exponential, and the
// Metropolis-Hastings ratio is
//   split: (B + 1) exp(-dH) / q_split,    merge: exp(-dH) q_reverse / B,
// with dH = dH_b + beta dH_A_G_b. The anchors' probability depends on the
// graph alone and the reverse move uses the same ordered pair, so it cancels.
// Everything runs in log space; parameters stay fixed during the move.
//
// With a size limit L (merge_split_size_limit), a split of a group of m > L
// nodes goes on only with probability rho(m) = L / m, or rho(m) = min(t, L / m)
// under a split thinning t < 1 (every split then goes on with at most t), and
// the ratios become
//   split: (B + 1) exp(-dH) / (rho(m) q_split),
//   merge: rho(m) exp(-dH) q_reverse / B,
// m being the size of the group split, or of the two merged together: the
// same for a move and its reverse. Splits that are hopeless (ratio below
// rho) flow as often as before; the cost of large splits, and the flow of
// near-neutral ones, falls by rho.
//
// For a group of more than sequential_split_size nodes (the same m), the
// split is built by sequential allocation instead (Dahl 2005,
// "Sequentially-allocated merge-split sampler for conjugate and nonconjugate
// Dirichlet process mixture models"): from the state with every node of S
// on i's side, each node of S is visited once, in a uniformly random order,
// and ends on a side as a restricted Gibbs step draws it. The start and the
// order's distribution are the same in either direction, so they cancel
// from the ratio as the launch does. A visit costs one or two node moves, so
// a split costs about a sweep of its group, against about three for the
// Gibbs sweeps; and since every visit adds a log-probability of at most 0 to
// q_reverse, a merge stops scoring as soon as the acceptance draw fails
// rho exp(-dH) q_reverse / B for the part scored so far.
//
// The random draws come in a fixed order: the anchors
// (draw_merge_split_anchors); for a split, with a size limit below m or a
// split thinning below 1, the draw that drops it, then one per node of S for
// the launch, one per node and sweep of the Gibbs sweeps, then the acceptance
// draw; for a merge, the acceptance draw first, then (unless it already
// rejects) the launch and the Gibbs sweeps. Sequential allocation draws the
// order (one draw per node of S but one) where the launch draws the sides,
// and one draw per node of S for a split's allocation; a merge's scoring
// draws only the order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

// Gibbs sweeps between the random launch and the sweep that is scored. On
// planted graphs of 1,000 nodes one sweep reached the planted description
// length as fast as three, at less cost per proposal.
constexpr int kIntermediateGibbsSweeps = 1;

// Share of anchor pairs whose second node is drawn among the first one's
// neighbours (the rest draw it uniformly, which keeps every pair of groups
// within reach).
constexpr double kNeighbourAnchorShare = 0.9;

// log rho(m), the probability that a proposal of a group of m nodes goes on
// under the size limit (0 for no limit) and the split thinning (1 for none).
double log_proposal_share(int size_limit, double split_thinning, std::size_t m) {
    double share = split_thinning;
    if (size_limit > 0 && m > static_cast<std::size_t>(size_limit)) {
        share = std::min(share, static_cast<double>(size_limit) / static_cast<double>(m));
    }
    return share < 1.0 ? std::log(share) : 0.0;
}

// log(1 / (1 + e^-x)) without overflow for either sign of x.
double log_logistic(double x) {
    return x >= 0.0 ? -std::log1p(std::exp(-x)) : x - std::log1p(std::exp(x));
}

}  // namespace

MCMC::Terms MCMC::terms() const { return {H_b, H_k, H_M, H_A_G_k_M_b, H_W_b, H_A_G_b, H_A_b}; }

// Used when the partition is back where the terms were saved: the saved
// values are then exact, while undoing the moves would add rounding drift.
void MCMC::restore_terms(const Terms& saved) {
    H_b = saved.H_b;
    H_k = saved.H_k;
    H_M = saved.H_M;
    H_A_G_k_M_b = saved.H_A_G_k_M_b;
    H_W_b = saved.H_W_b;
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

// The anchor pair (i, j), drawn from a distribution fixed by the graph alone:
// i uniformly, j mostly a uniformly drawn neighbour of i, otherwise (and when
// that neighbour is i itself or i has none) uniformly among the other nodes.
// Groups that share edges are the ones worth merging and a group's own edges
// lie between its parts, so neighbours find both far more often than random
// pairs. With anchor_two_step_share s > 0, that share of the neighbours drawn
// is replaced by a uniformly drawn neighbour of theirs (a two-step walk from
// i; back at i, j is drawn uniformly): nodes that share neighbours without
// sharing an edge, such as the leaves of a hub or the members of a group
// whose edges leave it, are the anchors that split such a group along its
// lines and merge such groups. The reverse move needs the same pair, which
// is drawn with the same probability from either state, so the pair cancels
// from the ratio.
std::pair<int, int> MCMC::draw_merge_split_anchors() {
    if (anchor_neighbours_.size() != adjacency_nodes_.size()) {
        sort_anchor_neighbours();
    }
    const int i = uniform_int(rng, 0, num_nodes - 1);
    const std::size_t first = adjacency_offsets_[i];
    const std::size_t entries = adjacency_offsets_[i + 1] - first;
    if (uniform_random(rng) < kNeighbourAnchorShare && entries > 0) {
        int j = anchor_neighbours_[first + static_cast<std::size_t>(uniform_int(
                                               rng, 0, static_cast<int>(entries) - 1))];
        if (anchor_two_step_share > 0.0 && uniform_random(rng) < anchor_two_step_share) {
            // j is i's neighbour, so it has neighbours of its own.
            const std::size_t onward = adjacency_offsets_[j];
            const std::size_t onward_entries = adjacency_offsets_[j + 1] - onward;
            j = anchor_neighbours_[onward + static_cast<std::size_t>(uniform_int(
                                                rng, 0, static_cast<int>(onward_entries) - 1))];
        }
        if (j != i) {
            return {i, j};
        }
    }
    int j = uniform_int(rng, 0, num_nodes - 2);
    if (j >= i) {
        ++j;
    }
    return {i, j};
}

// Each node's neighbours in increasing order, so that the drawn neighbour
// depends on the graph, not on the order its neighbour maps were filled in.
// Built once, at the first merge-split proposal.
void MCMC::sort_anchor_neighbours() {
    anchor_neighbours_ = adjacency_nodes_;
    for (int i = 0; i < num_nodes; ++i) {
        std::sort(anchor_neighbours_.begin() + static_cast<std::ptrdiff_t>(adjacency_offsets_[i]),
                  anchor_neighbours_.begin() +
                      static_cast<std::ptrdiff_t>(adjacency_offsets_[i + 1]));
    }
}

// Random launch, the intermediate Gibbs sweeps, then the scored sweep over S
// between the groups of i and j: drawn when `drawn`, otherwise returning
// every node to the side recorded in scope_with_j_. Returns the scored
// sweep's log-probability.
double MCMC::restricted_gibbs_split(int i, int j, bool drawn) {
    launch_restricted_gibbs(partition[i], partition[j]);
    for (int sweep = 0; sweep < kIntermediateGibbsSweeps; ++sweep) {
        for (const int k : scope_nodes_) {
            restricted_gibbs_step(k, partition[i], partition[j], -1);
        }
    }
    double log_q = 0.0;
    for (std::size_t s = 0; s < scope_nodes_.size(); ++s) {
        const int forced = drawn ? -1 : (scope_with_j_[s] != 0 ? partition[j] : partition[i]);
        log_q += restricted_gibbs_step(scope_nodes_[s], partition[i], partition[j], forced);
    }
    return log_q;
}

// The sequential allocation of S between the groups of i and j, from the
// state with every node of S in i's group: the nodes of S in a uniformly
// random order, each visited once, drawn when `drawn`, otherwise returned
// to its side in scope_with_j_. Returns the pass's log-probability. A pass
// that is not drawn stops as soon as the log-probability falls to `floor` or
// below and returns -infinity (the rest could only lower it further); the
// nodes it did not visit that began in j's group then return there in one
// move, so the partition is the one the scoring set out from. A drawn pass
// ignores `floor`.
double MCMC::sequential_split(int i, int j, bool drawn, double floor) {
    const std::size_t m = scope_nodes_.size();
    for (std::size_t s = m; s > 1; --s) {
        const auto r = static_cast<std::size_t>(uniform_int(rng, 0, static_cast<int>(s) - 1));
        std::swap(scope_nodes_[s - 1], scope_nodes_[r]);
        std::swap(scope_with_j_[s - 1], scope_with_j_[r]);
    }
    double log_q = 0.0;
    for (std::size_t s = 0; s < m; ++s) {
        const int forced = drawn ? -1 : (scope_with_j_[s] != 0 ? partition[j] : partition[i]);
        log_q += restricted_gibbs_step(scope_nodes_[s], partition[i], partition[j], forced);
        if (!drawn && log_q <= floor) {
            listed_nodes_.clear();
            for (std::size_t u = s + 1; u < m; ++u) {
                if (scope_with_j_[u] != 0) {
                    listed_nodes_.push_back(scope_nodes_[u]);
                }
            }
            if (!listed_nodes_.empty()) {
                flip_nodes(listed_nodes_, partition[j]);
            }
            return -std::numeric_limits<double>::infinity();
        }
    }
    return log_q;
}

bool MCMC::propose_merge_split_move() {
    if (verbose) {
        print("Proposing merge-split move " + std::string(33, '='));
    }
    if (num_nodes < 2 || num_groups_fixed) {
        return false;
    }
    const auto [i, j] = draw_merge_split_anchors();
    const int B = num_groups;
    const Terms before = terms();
    const bool split = partition[j] == partition[i];
    const std::size_t scope_size =
        group_members[partition[i]].size() + (split ? 0 : group_members[partition[j]].size());
    const double log_share = log_proposal_share(merge_split_size_limit, split_thinning, scope_size);
    const bool sequential = sequential_split_size > 0 &&
                            scope_size > static_cast<std::size_t>(sequential_split_size);
    if (split) {
        ++merge_split_splits_proposed;
        if (log_share < 0.0 && std::log(uniform_random(rng)) >= log_share) {
            return false;  // dropped by the thinning
        }
    }
    gather_merge_split_scope(i, j);
    listed_nodes_.reserve(static_cast<std::size_t>(num_nodes));

    if (split) {
        single_node_[0] = j;
        flip_nodes(single_node_, B);  // j opens the new group
        const double log_q =
            sequential ? sequential_split(i, j, true, 0.0) : restricted_gibbs_split(i, j, true);
        const double change = (H_b - before.H_b) + beta * (H_A_G_b - before.H_A_G_b);
        if (uniform_random(rng) < std::exp(std::log(B + 1.0) - change - log_q - log_share)) {
            ++merge_split_splits_accepted;
            return true;
        }
        const std::vector<int>& members_of_j = group_members[partition[j]];
        listed_nodes_.assign(members_of_j.begin(), members_of_j.end());
        flip_nodes(listed_nodes_, partition[i]);
        restore_terms(before);
        return false;
    }

    // A merge is scored first, since the reverse split's probability q_rev is
    // at most 1: when the acceptance draw already fails the bound
    // exp(-dH) / B, the move is rejected without the Gibbs sweeps. Otherwise
    // the sweeps run from the merged state (the launch forgets where the
    // nodes stood) and end on the starting partition, whose terms are the
    // saved ones.
    ++merge_split_merges_proposed;
    const std::vector<int>& members_of_j = group_members[partition[j]];
    listed_nodes_.assign(members_of_j.begin(), members_of_j.end());
    flip_nodes(listed_nodes_, partition[i]);
    const Terms merged = terms();
    const double log_bound = -std::log(static_cast<double>(B)) - (H_b - before.H_b) -
                             beta * (H_A_G_b - before.H_A_G_b) + log_share;
    const double log_u = std::log(uniform_random(rng));
    if (log_u < log_bound) {
        single_node_[0] = j;
        flip_nodes(single_node_, num_groups);
        const double log_q = sequential ? sequential_split(i, j, false, log_u - log_bound)
                                        : restricted_gibbs_split(i, j, false);
        restore_terms(before);
        if (log_u >= log_bound + log_q) {
            return false;
        }
        const std::vector<int>& members = group_members[partition[j]];
        listed_nodes_.assign(members.begin(), members.end());
        flip_nodes(listed_nodes_, partition[i]);
        restore_terms(merged);
        ++merge_split_merges_accepted;
        return true;
    }
    // The former members of j's group leave the merged group again.
    flip_nodes(listed_nodes_, num_groups);
    restore_terms(before);
    return false;
}

void MCMC::tune_split_thinning() {
    if (merge_split_splits_proposed >= kSplitsToJudge && merge_split_splits_accepted == 0) {
        split_thinning = kThinnedSplitShare;
    }
}

// merge_split_rate's weight, about ten proposals per sweep by default, when
// the chain asks for merge-split moves and its number of groups is free. A
// split revisits every member of its group about three times, each visit
// costing about one node move, so ten proposals cost about 60 / B node moves
// per node with B groups; hopeless merges are rejected after scoring the
// merge alone. On planted graphs of 1,000 nodes, ten per sweep reached the
// planted partition in about 80 sweeps where one per sweep did not within 150.
const MoveKind kMergeSplitMove = {
    "merge_split_move",
    [](const MCMC& chain) { return chain.merge_split && !chain.num_groups_fixed; },
    [](const MCMC& chain) { return chain.merge_split_rate.weight(); },
    &MCMC::propose_merge_split_move, &MCMC::merge_split_moves};

}  // namespace tarvo
