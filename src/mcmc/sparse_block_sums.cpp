// The block terms summed over the block graph and the histogram of group
// sizes (sparse_block_sums), for chains with many groups.
//
// The between-group share of an empty block, g(n_r, n_u) = block_between_share
// (0, n_r, n_u, ...), depends on u only through its size. So the sum over all
// groups u of the between-group shares of r is
//   sum_m c_m g(n_r, m) + sum_{u in adj(r)} (share(e_ru, n_r, n_u) - g(n_r, n_u)),
// with c_m the number of groups of size m (r itself among them, taken off
// again) and adj(r) the groups that share edges with r. A row then costs
// O(|adj(r)| + D) instead of O(B); the between-group shares of H_A_G_k_M_b
// vanish on empty blocks and need only adj(r).
#include <cstddef>

#include "mcmc/group_set.h"
#include "mcmc/mcmc.h"
#include "model/shares.h"

namespace tarvo {

// Row s of a pass over `groups`, as the dense pass of update_shares visits
// it: the within-group share of s, half the between-group share of s and each
// other group of the set (visited from both ends), and the full between-group
// share of s and every other group. Before the sign. O(|adj(s)| + D).
double MCMC::sparse_block_row(const GroupSet& groups, int s) {
    const int B = num_groups;
    const int n_s = node_counts[s];
    const int* counts = edge_counts[s].data();
    double row = pair_shares_.within(s, counts[s], n_s);
    double empty = 0.0;
    for (const int m : size_histogram_.sizes()) {
        empty += size_histogram_.groups_of_size(m) * pair_shares_.between(0, n_s, m);
    }
    for (const int g : groups) {
        if (g >= B) {
            continue;
        }
        const int n_g = node_counts[g];
        empty -= pair_shares_.between(0, n_s, n_g);
        if (g != s) {
            row += 0.5 * pair_shares_.between(counts[g], n_s, n_g);
        }
    }
    for (const BlockGraph::Entry& entry : block_graph_.adjacent(s)) {
        const int u = entry.group;
        if (groups.contains(u)) {
            continue;
        }
        const int n_u = node_counts[u];
        row += pair_shares_.between(counts[u], n_s, n_u) - pair_shares_.between(0, n_s, n_u);
    }
    return row + empty;
}

// Row s of the pass over `groups` for H_A_G_k_M_b: the group share of s, its
// within-group share and the between-group shares of its blocks with edges
// (half for the set's other groups). Before the sign. O(|adj(s)|).
double MCMC::sparse_graph_row(const GroupSet& groups, int s) const {
    const int* counts = edge_counts[s].data();
    double row = graph_within_share(counts[s]);
    for (const BlockGraph::Entry& entry : block_graph_.adjacent(s)) {
        const int u = entry.group;
        const double share = graph_between_share(counts[u]);
        row += groups.contains(u) ? 0.5 * share : share;
    }
    return row + graph_group_share(edge_counts_sum[s]);
}

// H_M = sum_r within(r) + sum_{r<u} between(e_ru, n_r, n_u): the empty-block
// shares of all pairs by the size histogram,
//   (sum_{m,m'} c_m c_m' g(m, m') - sum_m c_m g(m, m)) / 2,
// and the pairs with edges corrected from g to their share.
// O(B + pairs with edges + D^2).
double MCMC::sparse_H_M() const {
    const int B = num_groups;
    pair_shares_.prepare(B, density_in, concentration_in, density_out, concentration_out);
    double within = 0.0;
    double with_edges = 0.0;
    for (int r = 0; r < B; ++r) {
        const int n_r = node_counts[r];
        const int* counts = edge_counts[r].data();
        within += pair_shares_.within(r, counts[r], n_r);
        for (const BlockGraph::Entry& entry : block_graph_.adjacent(r)) {
            const int u = entry.group;
            if (u > r) {
                const int n_u = node_counts[u];
                with_edges +=
                    pair_shares_.between(counts[u], n_r, n_u) - pair_shares_.between(0, n_r, n_u);
            }
        }
    }
    const std::vector<int>& sizes = size_histogram_.sizes();
    double all_pairs = 0.0;
    for (const int m : sizes) {
        const double c_m = size_histogram_.groups_of_size(m);
        double row = -pair_shares_.between(0, m, m);
        for (const int m2 : sizes) {
            row += size_histogram_.groups_of_size(m2) * pair_shares_.between(0, m, m2);
        }
        all_pairs += c_m * row;
    }
    return within + (0.5 * all_pairs + with_edges);
}

// The block part of H_A_G_k_M_b: sum_r (log e_r! - log e_rr!!) - sum_{r<u}
// log e_ru!, with each row sum e_r added up from the row's entries.
// O(B + pairs with edges).
double MCMC::sparse_graph_blocks() const {
    double h = 0.0;
    for (int r = 0; r < num_groups; ++r) {
        const int* counts = edge_counts[r].data();
        int row_sum = counts[r];
        double between = 0.0;
        for (const BlockGraph::Entry& entry : block_graph_.adjacent(r)) {
            const int u = entry.group;
            row_sum += counts[u];
            if (u > r) {
                between += graph_between_share(counts[u]);
            }
        }
        h += graph_group_share(row_sum) + graph_within_share(counts[r]) + between;
    }
    return h;
}

}  // namespace tarvo
