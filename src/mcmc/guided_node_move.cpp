// The guided node move: a node is moved to the group of one of its
// neighbours. The ordinary single-site proposal draws its target uniformly
// among the B groups, so a node whose edges lead to two groups proposes the
// other one about once in B visits; on planted graphs of 10,000 nodes and 30
// groups the few nodes between groups stayed put for 20 to 30 sweeps, and so
// did the description length. Drawing the target from the node's neighbours
// proposes it about every other visit.
//
// Proposal for node i (drawn uniformly) in group a, with d its neighbours
// other than itself and c(r) the number of them in group r:
//   q(a -> t) = u / B + (1 - u) c(t) / d,   u = kUniformShare (1 when d = 0).
// Moving i changes no neighbour's group, so the reverse proposal has the same
// form with c(a). The move never empties a group and never fills an empty
// one, so B and the labels stay as they are, and its reverse is always
// proposable. Target over labelled partitions at inverse temperature beta:
// exp(-H_b - beta H_A_G_b), the one the single-site and merge-split moves
// leave invariant, so the Metropolis-Hastings ratio is
//   exp(-dH_b - beta dH_A_G_b) q(t -> a) / q(a -> t).
// Draws, in order: the node; the uniform-or-neighbour choice; the neighbour
// (or the uniform group); the acceptance draw, when a move is tried.
//
// Cost per proposal: O(log k_i) to find i's self-loop, O(k_i) to count its
// neighbours in the two groups, and one flip_nodes of a single node, as a
// single-site move (a rejected move is undone by replaying what the flip
// added). Nothing is allocated after the first guided or merge-split
// proposal, which sorts the neighbour lists once.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "mcmc/mcmc.h"

namespace tarvo {

namespace {

// Share of proposals whose target is drawn uniformly among the groups: it
// keeps every group within reach of every node.
constexpr double kUniformShare = 0.1;

constexpr double kGuidedMovesPerSingleSiteMove = 3.0;

}  // namespace

bool MCMC::propose_guided_node_move() {
    const int i = uniform_int(rng, 0, num_nodes - 1);
    const int a = partition[i];
    if (node_counts[a] < 2) {
        return false;
    }
    if (anchor_neighbours_.size() != adjacency_nodes_.size()) {
        sort_anchor_neighbours();
    }
    const auto first = static_cast<std::ptrdiff_t>(adjacency_offsets_[i]);
    const auto last = static_cast<std::ptrdiff_t>(adjacency_offsets_[i + 1]);
    const auto begin = anchor_neighbours_.begin();
    // Position of i's self-loop among its sorted neighbours, if it has one.
    const auto self = std::lower_bound(begin + first, begin + last, i);
    const bool has_self_loop = self != begin + last && *self == i;
    const int others = static_cast<int>(last - first) - (has_self_loop ? 1 : 0);

    const double uniform_share = others > 0 ? kUniformShare : 1.0;
    const int B = num_groups;
    int t = 0;
    if (uniform_random(rng) < uniform_share) {
        t = uniform_int(rng, 0, B - 1);
    } else {
        auto drawn = begin + first + uniform_int(rng, 0, others - 1);
        if (has_self_loop && drawn >= self) {
            ++drawn;
        }
        t = partition[*drawn];
    }
    if (t == a || node_counts[t] == 0) {
        return false;
    }

    int in_a = 0;
    int in_t = 0;
    for (auto k = begin + first; k != begin + last; ++k) {
        if (*k != i) {
            in_a += partition[*k] == a ? 1 : 0;
            in_t += partition[*k] == t ? 1 : 0;
        }
    }
    const double per_group = uniform_share / B;
    const double per_neighbour = others > 0 ? (1.0 - uniform_share) / others : 0.0;
    const double forward = per_group + per_neighbour * in_t;
    const double reverse = per_group + per_neighbour * in_a;

    ++guided_moves_scored;
    const double h_b = H_b;
    const double h_a_g_b = H_A_G_b;
    single_node_[0] = i;
    flip_nodes(single_node_, t);
    const double log_ratio =
        -(H_b - h_b) - beta * (H_A_G_b - h_a_g_b) + std::log(reverse / forward);
    if (uniform_random(rng) < std::exp(log_ratio)) {
        return true;
    }
    undo_node_move(a);
    return false;
}

void MCMC::tune_guided_moves() {
    // Edge ends: a self-loop's entry stands for both of its ends.
    std::size_t ends = 0;
    std::size_t inside = 0;
    for (int i = 0; i < num_nodes; ++i) {
        for (std::size_t e = adjacency_offsets_[i]; e < adjacency_offsets_[i + 1]; ++e) {
            const int j = adjacency_nodes_[e];
            const std::size_t entry_ends = j == i ? 2 : 1;
            ends += entry_ends;
            inside += partition[j] == partition[i] ? entry_ends : 0;
        }
    }
    guided_shares_sum_ +=
        ends == 0 ? 1.0 : static_cast<double>(inside) / static_cast<double>(ends);
    ++guided_share_calls_;
    guided_share = guided_shares_sum_ / static_cast<double>(guided_share_calls_);
}

// Three guided moves for each single-site move in a sweep's weights, times
// guided_share, when the chain asks for them. On a planted graph of 10,000
// nodes and 30 groups, held at its groups, the description length's
// autocorrelation time fell from 16-22 sweeps (single-site moves only) to 6
// with one guided move per single-site move, and to 3 with three, while a
// sweep took half the time: a guided target in the node's own group ends the
// proposal before any move. The single-site moves stay for the splits and
// merges of single nodes, which change the number of groups. On 400 nodes in
// 4 disassortative groups, where fits tune guided_share to about 0.05, the
// bulk ESS per second of the chains' moves doubled (description length and
// number of groups); on Les Miserables, karate and football it stayed level.
const MoveKind kGuidedNodeMove = {
    "guided_node_move", [](const MCMC& chain) { return chain.guided_moves; },
    [](const MCMC& chain) {
        return kGuidedMovesPerSingleSiteMove * chain.guided_share *
               static_cast<double>(chain.num_nodes);
    },
    &MCMC::propose_guided_node_move, &MCMC::guided_node_moves};

}  // namespace tarvo
