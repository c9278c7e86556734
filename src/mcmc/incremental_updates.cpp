// Incremental updates of the description-length terms around a node move.
//
// H_b, H_k, H_M and H_A_G_k_M_b are sums of shares that belong to one group or
// to one pair of groups (plus, for H_b, a share of the number of groups). A
// move changes only the shares of the groups it touches, so flip_nodes
// subtracts the shares of the initially impacted groups before any node moves
// and adds those of the finally impacted groups afterwards. A pair of two
// impacted groups is visited from both ends, with weight 1/2 each. The undo of
// a rejected single-node move takes off again what the move's own passes added
// (SharePassRecord) instead of evaluating the same shares twice more.
//
// A row costs O(B) share evaluations. With sparse_block_sums a row of H_M is
// summed over the block graph and the size histogram instead whenever that is
// shorter, O(|adj(s)| + D), and a row of H_A_G_k_M_b (whose empty blocks add
// nothing) over the block graph always, O(|adj(s)|); either is recorded as one
// contribution for the undo (sparse_block_sums.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "mcmc/group_set.h"
#include "mcmc/mcmc.h"
#include "mcmc/share_pass_record.h"
#include "model/shares.h"
#include "numerics/print.h"
#include "numerics/stopwatch.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

// Times consecutive sections while timing is on: the clock read that ends
// one section starts the next, so three sections cost four reads, not six.
// Untimed work between sections (diagnostic printing) restarts the laps.
// Off, it never reads the clock.
class SectionTimer {
public:
    explicit SectionTimer(bool on) : on_(on), laps_(Stopwatch::Unstarted{}) {
        restart();
    }
    void end_section(double& seconds) {
        if (on_) {
            seconds += laps_.lap();
        }
    }
    void restart() {
        if (on_) {
            laps_.lap();
        }
    }

private:
    bool on_;
    Stopwatch laps_;
};

// Visits the row of group s in a pass over `groups`: diagonal() at u == s and
// pair(u, factor) at every other u < B in increasing order, where factor is
// sign times the pair's weight (1/2 for u in the set, whose pair with s is
// visited from both ends, else 1). sign * 1 is sign itself, so the factor
// gives the bits of sign * weight. The set's labels split the row into runs
// of weight 1, so no label is tested per pair.
template <typename Pair, typename Diagonal>
void visit_row(const GroupSet& groups, int s, int B, double sign, Pair&& pair,
               Diagonal&& diagonal) {
    std::array<int, 3> labels{};
    int count = 0;
    for (const int g : groups) {
        labels[count++] = g;
    }
    std::sort(labels.begin(), labels.begin() + count);
    const double halved = sign * 0.5;
    int u = 0;
    for (int k = 0; k < count && labels[k] < B; ++k) {
        const int g = labels[k];
        for (; u < g; ++u) {
            pair(u, sign);
        }
        if (g == s) {
            diagonal();
        } else {
            pair(g, halved);
        }
        u = g + 1;
    }
    for (; u < B; ++u) {
        pair(u, sign);
    }
}

}  // namespace

// sign = -1 removes the shares of `groups` (before the nodes move, with the
// number of groups before the move), sign = +1 adds them back (after the
// move). Negating a product is exact, so each update is bit for bit the plain
// subtraction or addition of the share. The group shares come from the kept
// values of the last passes where their counts and sizes are unchanged
// (degree_shares_, pair_shares_), with the same bits.
void MCMC::update_shares(const GroupSet& groups, double sign) {
    const bool removing = sign < 0.0;
    const int B = num_groups;
    H_b += sign * num_groups_share_at(B);
    for (const int s : groups) {
        H_b += sign * partition_group_share(node_counts[s]);
    }

    SectionTimer timer(timing && time_updates);
    degree_shares_.prepare(B, degree_correction_concentration);
    for (const int s : groups) {
        H_k += sign * degree_shares_.group(s, edge_counts_sum[s], node_counts[s]);
    }
    timer.end_section(time_H_k);
    if (verbose && removing) {
        print("Initial H(M): " + format_fixed(H_M) + " before removing terms");
        timer.restart();
    }

    // The pass a rejected move's undo mirrors (see SharePassRecord). Every
    // other pass keeps what it adds, for the undo that may follow; an undo's
    // own pass keeps it aside, so that the move's records stay.
    const SharePassRecord* forward = nullptr;
    SharePassRecord* kept = removing ? &removed_shares_ : &added_shares_;
    if (undoing_move_) {
        // The undo's subtracting pass meets the state the move's adding pass
        // left. Its adding pass meets the state before the move only when every
        // count returned exactly: whole weights move counts by exact steps,
        // other weights by truncated ones that need not return.
        const bool state_returned = removing || !adjacency_counts_.empty();
        const SharePassRecord& mirrored = removing ? added_shares_ : removed_shares_;
        if (state_returned && mirrored.mirrors(groups, B)) {
            forward = &mirrored;
        }
        kept = &scratch_shares_;
    }
    kept->start(groups, B);

    // Each row's shares are evaluated first and added afterwards, in the same
    // order, so that the running sum waits on nothing but its additions.
    double h_M = H_M;
    if (forward != nullptr) {
        h_M = forward->replay_blocks(h_M);
    } else {
        pair_shares_.prepare(B, density_in, concentration_in, density_out, concentration_out);
        int row = 0;
        for (const int s : groups) {
            const int n_s = node_counts[s];
            const int* counts = edge_counts[s].data();
            const int* sizes = node_counts.data();
            double* values = kept->blocks(row);
            int m = 0;
            if (sparse_block_sums && block_graph_.adjacent(s).size() +
                                             size_histogram_.sizes().size() <
                                         static_cast<std::size_t>(B)) {
                values[m++] = sign * sparse_block_row(groups, s);
                kept->end_blocks(row, m);
                ++row;
                continue;
            }
            visit_row(
                groups, s, B, sign,
                [&](int u, double factor) {
                    values[m++] = factor * pair_shares_.between(counts[u], n_s, sizes[u]);
                },
                [&] { values[m++] = sign * pair_shares_.within(s, counts[s], n_s); });
            kept->end_blocks(row, m);
            ++row;
        }
        h_M = kept->add_blocks(h_M);
    }
    H_M = h_M;
    timer.end_section(time_H_M);
    if (verbose && removing) {
        print("H(M) after removing initial terms: " + format_fixed(H_M));
        print("Initial H(A|k,M,b): " + format_fixed(H_A_G_k_M_b) + " before removing terms");
        timer.restart();
    }

    double h_A = H_A_G_k_M_b;
    // A zero share (an empty block's is -0.0) leaves a running sum unchanged
    // unless the sum starts at -0.0 (see SharePassRecord): only then are zero
    // shares added.
    const bool from_negative_zero = h_A == 0.0 && std::signbit(h_A);
    if (forward != nullptr && !from_negative_zero) {
        h_A = forward->replay_graph(h_A);
    } else {
        int row = 0;
        for (const int s : groups) {
            const int* counts = edge_counts[s].data();
            double* values = kept->graph(row);
            int m = 0;
            const auto keep = [&](double x) {
                if (x != 0.0 || from_negative_zero) {
                    values[m++] = x;
                }
            };
            if (sparse_block_sums) {
                keep(sign * sparse_graph_row(groups, s));
                kept->end_graph(row, m);
                ++row;
                continue;
            }
            visit_row(
                groups, s, B, sign,
                [&](int u, double factor) {
                    const int e_su = counts[u];
                    if (e_su != 0 || from_negative_zero) {
                        keep(factor * graph_between_share(e_su));
                    }
                },
                [&] { keep(sign * graph_within_share(counts[s])); });
            keep(sign * graph_group_share(edge_counts_sum[s]));
            kept->end_graph(row, m);
            ++row;
        }
        h_A = kept->add_graph(h_A);
    }
    H_A_G_k_M_b = h_A;
    timer.end_section(time_H_A_G_k_M_b);
    if (verbose) {
        print(removing ? "H(A|k,M,b) after removing initial terms: " + format_fixed(H_A_G_k_M_b)
                       : "H(A|k,M,b) after adding final terms: " + format_fixed(H_A_G_k_M_b));
    }
    if (weight_prior.covariates()) {
        update_weight_shares(groups, sign);
    }
}

// The covariate term is a sum over pairs of groups with edges, like the block
// term: the rows of the impacted groups come off before the move and go back
// on after it. Pairs without edges have no share.
void MCMC::update_weight_shares(const GroupSet& groups, double sign) {
    const int B = num_groups;
    double h_W = H_W_b;
    for (const int s : groups) {
        const int* counts = edge_counts[s].data();
        if (sparse_block_sums) {
            double row = counts[s] != 0 ? weight_share(s, s, counts[s] / 2) : 0.0;
            for (const BlockGraph::Entry& entry : block_graph_.adjacent(s)) {
                const int u = entry.group;
                const double share = weight_share(s, u, counts[u]);
                row += groups.contains(u) ? 0.5 * share : share;
            }
            h_W += sign * row;
            continue;
        }
        visit_row(
            groups, s, B, sign,
            [&](int u, double factor) {
                if (counts[u] != 0) {
                    h_W += factor * weight_share(s, u, counts[u]);
                }
            },
            [&] {
                if (counts[s] != 0) {
                    h_W += sign * weight_share(s, s, counts[s] / 2);
                }
            });
    }
    H_W_b = h_W;
}

// The share of the pair (r, s) with m edges: the remembered one while the
// pair's statistics are those it was evaluated at. Both ends of a pair keep
// their own copy, so a pass may visit either.
double MCMC::weight_share(int r, int s, int m) const {
    const WeightSums& sums = weight_sums[r][s];
    RememberedWeightShare& kept = weight_shares_[r][s];
    if (kept.m != m || kept.sum != sums.sum || kept.sum_squares != sums.sum_squares) {
        kept.m = m;
        kept.sum = sums.sum;
        kept.sum_squares = sums.sum_squares;
        kept.share = weight_prior.pair_share(m, sums.sum, sums.sum_squares);
    }
    return kept.share;
}

}  // namespace tarvo
