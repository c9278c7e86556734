// flip_nodes: the only operation that changes the partition during sampling.
// It keeps the group bookkeeping consistent, keeps labels contiguous (a group
// that empties gives its label to the group with the highest label) and has
// the description-length terms follow incrementally.
#include <iostream>
#include <string>
#include <utility>

#include "mcmc/group_set.h"
#include "mcmc/mcmc.h"
#include "numerics/print.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

// A square matrix of per-pair values grown by an empty last group, shrunk by
// its last group, or with the rows and columns of two groups exchanged.
template <typename T>
void grow_square(std::vector<std::vector<T>>& matrix) {
    matrix.emplace_back(matrix.size());
    for (auto& row : matrix) {
        row.emplace_back();
    }
}

template <typename T>
void shrink_square(std::vector<std::vector<T>>& matrix) {
    matrix.pop_back();
    for (auto& row : matrix) {
        row.pop_back();
    }
}

template <typename T>
void swap_square(std::vector<std::vector<T>>& matrix, int a, int b) {
    std::swap(matrix[a], matrix[b]);
    for (auto& row : matrix) {
        std::swap(row[a], row[b]);
    }
}

// count + delta, computed in double and truncated toward zero.
int truncated(int count, double delta) { return static_cast<int>(count + delta); }

// "H_b<suffix>: <value>" and likewise for H_k, H_M and H_A_G_k_M_b.
void print_terms(const char* suffix, double H_b, double H_k, double H_M, double H_A_G_k_M_b) {
    print("H_b" + std::string(suffix) + ": " + format_fixed(H_b));
    print("H_k" + std::string(suffix) + ": " + format_fixed(H_k));
    print("H_M" + std::string(suffix) + ": " + format_fixed(H_M));
    print("H_A_G_k_M_b" + std::string(suffix) + ": " + format_fixed(H_A_G_k_M_b));
}

void print_group_set(const std::string& title, const GroupSet& groups) {
    print(title);
    for (const int g : groups) {
        print(g);
    }
}

}  // namespace

void MCMC::flip_nodes(const std::vector<int>& nodes, int target) {
    const int B = num_groups;
    const int r = partition[nodes[0]];
    const int n_r = node_counts[r];
    const int m = static_cast<int>(nodes.size());
    const bool whole_group = m == n_r;

    if (whole_group && target == r) {
        target = B - 1;
    }

    GroupSet initial;
    GroupSet final_groups;
    initial.insert(r);
    if (target != B) {
        initial.insert(target);
    }
    final_groups.insert(r);
    final_groups.insert(target);
    if (target != B && whole_group) {
        // Group r disappears and the group labelled B - 1 takes label r.
        if (verbose) {
            print("Merging groups " + std::to_string(r) + " and " + std::to_string(target));
        }
        initial.insert(B - 1);
        if (B - 1 == r) {
            final_groups.erase(r);
        }
        if (B - 1 == target) {
            final_groups.erase(target);
        }
    }

    if (verbose) {
        print_group_set("Initial impacted groups:", initial);
        print_group_set("Final impacted groups:", final_groups);
        print("Computed Entropies:");
        print_terms("", H_b, H_k, H_M, H_A_G_k_M_b);
        print("H_A_G_b: " + format_fixed(H_A_G_b));
    }

    const double H_b_before = H_b;
    const double H_k_before = H_k;
    const double H_M_before = H_M;
    const double H_A_G_k_M_b_before = H_A_G_k_M_b;
    const double H_W_b_before = H_W_b;
    update_shares(initial, -1.0);

    for (const int s : initial) {
        node_counts_norm_2 -= static_cast<double>(node_counts[s]) * node_counts[s];
    }
    for (const int node : nodes) {
        move_node(node, r, target);
    }
    if (whole_group) {
        remove_group(r);
    }
    for (const int s : final_groups) {
        node_counts_norm_2 += static_cast<double>(node_counts[s]) * node_counts[s];
    }
    // Without a separate between-group density the two are equal whenever
    // there is more than one group; a split out of a single group brings the
    // rule into force.
    if (!assortative && num_groups > 1) {
        density_out = density_in;
    }

    update_shares(final_groups, 1.0);

    const double dH_b = H_b - H_b_before;
    const double dH_k = H_k - H_k_before;
    const double dH_M = H_M - H_M_before;
    const double dH_A = H_A_G_k_M_b - H_A_G_k_M_b_before;
    if (verbose) {
        print("Old Entropies:");
        print_terms("", H_b_before, H_k_before, H_M_before, H_A_G_k_M_b_before);
        print("H_A_G_b: " + format_fixed(H_A_G_b));
        print("Computed Entropies:");
        print_terms("", H_b, H_k, H_M, H_A_G_k_M_b);
        print_terms("_delta", dH_b, dH_k, dH_M, dH_A);
        print("M:");
        print(edge_counts);
    }
    if (weight_prior.covariates()) {
        const double dH_W = H_W_b - H_W_b_before;
        H_A_G_b += ((dH_k + dH_M) + dH_A) + dH_W;
        H_A_b += (((dH_b + dH_k) + dH_M) + dH_A) + dH_W;
    } else {
        H_A_G_b += (dH_k + dH_M) + dH_A;
        H_A_b += ((dH_b + dH_k) + dH_M) + dH_A;
    }
    if (verbose) {
        print("Updated partition:");
        for (const int label : partition) {
            std::cout << label << ' ';
        }
        print(std::string());
    }
}

void MCMC::undo_node_move(int group) {
    // The undo visits the move's groups at the move's number of groups, so its
    // passes replay the move's own (SharePassRecord) instead of evaluating
    // shares; the flag is cleared however flip_nodes ends.
    struct Undoing {
        bool& flag;
        ~Undoing() { flag = false; }
    } undoing{undoing_move_};
    undoing_move_ = replay_rejected_moves;
    flip_nodes(single_node_, group);
}

void MCMC::move_node(int node, int from, int to) {
    // Constant-time removal from the member list: the last member fills the
    // hole.
    std::vector<int>& from_members = group_members[from];
    const std::uint64_t position = member_position[node];
    const int last = from_members.back();
    from_members[position] = last;
    member_position[last] = position;
    from_members.pop_back();
    size_histogram_.resize(node_counts[from], node_counts[from] - 1);
    --node_counts[from];
    shift_edge_counts(node, from, -1.0);
    if (!adjacency_covariates_.empty()) {
        shift_weight_sums(node, from, -1.0);
    }

    partition[node] = to;
    if (to == num_groups) {
        create_group();
    }
    std::vector<int>& to_members = group_members[to];
    to_members.push_back(node);
    member_position[node] = to_members.size() - 1;
    size_histogram_.resize(node_counts[to], node_counts[to] + 1);
    ++node_counts[to];
    shift_edge_counts(node, to, 1.0);
    if (!adjacency_covariates_.empty()) {
        shift_weight_sums(node, to, 1.0);
    }
}

// The weight sums follow the edge counts, but hold every edge once: an edge
// inside the group adds to the diagonal once, not from both ends.
void MCMC::shift_weight_sums(int node, int group, double sign) {
    for (std::size_t entry = adjacency_offsets_[node]; entry < adjacency_offsets_[node + 1];
         ++entry) {
        const int j = adjacency_nodes_[entry];
        const double x = adjacency_covariates_[entry];
        const int c = j == node ? group : partition[j];
        weight_sums[group][c].add(x, sign);
        if (c != group) {
            weight_sums[c][group].add(x, sign);
        }
    }
}

// Adds (sign +1) or removes (sign -1) the edges of `node` to or from the
// counts of `group`, at both ends, reading each neighbour's current label (a
// neighbour moved earlier in the same call is already in its target). Each
// count is updated in double and truncated toward zero.
void MCMC::shift_edge_counts(int node, int group, double sign) {
    if (!adjacency_counts_.empty()) {
        // Whole weights: count + sign w is exact in double, so its truncation
        // is the integer sum.
        const int step = sign < 0.0 ? -1 : 1;
        for (std::size_t entry = adjacency_offsets_[node]; entry < adjacency_offsets_[node + 1];
             ++entry) {
            const int j = adjacency_nodes_[entry];
            const int delta = step * adjacency_counts_[entry];
            const int c = partition[j];
            const int before = edge_counts[group][c];
            edge_counts[group][c] += delta;
            edge_counts_sum[group] += delta;
            if (j != node) {
                edge_counts[c][group] += delta;
                edge_counts_sum[c] += delta;
            }
            follow_block_graph(group, c, before);
        }
        return;
    }
    for (std::size_t entry = adjacency_offsets_[node]; entry < adjacency_offsets_[node + 1];
         ++entry) {
        const int j = adjacency_nodes_[entry];
        const double delta = sign * adjacency_weights_[entry];
        const int c = partition[j];
        const int before = edge_counts[group][c];
        edge_counts[group][c] = truncated(edge_counts[group][c], delta);
        edge_counts_sum[group] = truncated(edge_counts_sum[group], delta);
        if (j != node) {
            edge_counts[c][group] = truncated(edge_counts[c][group], delta);
            edge_counts_sum[c] = truncated(edge_counts_sum[c], delta);
        }
        follow_block_graph(group, c, before);
    }
}

// The pair (r, c) joins the block graph when its count leaves zero and leaves
// it when the count returns to zero; the diagonal is not listed.
void MCMC::follow_block_graph(int r, int c, int count_before) {
    if (r == c) {
        return;
    }
    const int count = edge_counts[r][c];
    if (count_before == 0 && count != 0) {
        block_graph_.link(r, c);
    } else if (count_before != 0 && count == 0) {
        block_graph_.unlink(r, c);
    }
}

void MCMC::create_group() {
    group_members.emplace_back();
    node_counts.push_back(0);
    size_histogram_.add(0);
    block_graph_.add_group();
    edge_counts_sum.push_back(0);
    edge_counts.emplace_back(static_cast<std::size_t>(num_groups), 0);
    for (auto& row : edge_counts) {
        row.push_back(0);
    }
    if (weight_prior.covariates()) {
        grow_square(weight_sums);
        grow_square(weight_shares_);
    }
    ++num_groups;
}

void MCMC::remove_group(int r) {
    if (r != num_groups - 1) {
        swap_groups(r, num_groups - 1);
    }
    group_members.pop_back();
    size_histogram_.remove(node_counts.back());
    node_counts.pop_back();
    block_graph_.remove_last();
    edge_counts_sum.pop_back();
    edge_counts.pop_back();
    for (auto& row : edge_counts) {
        row.pop_back();
    }
    if (weight_prior.covariates()) {
        shrink_square(weight_sums);
        shrink_square(weight_shares_);
    }
    --num_groups;
}

void MCMC::swap_groups(int a, int b) {
    // Whole lists change places: every member keeps its position.
    std::swap(group_members[a], group_members[b]);
    std::swap(node_counts[a], node_counts[b]);
    std::swap(edge_counts[a], edge_counts[b]);
    for (auto& row : edge_counts) {
        std::swap(row[a], row[b]);
    }
    std::swap(edge_counts_sum[a], edge_counts_sum[b]);
    block_graph_.swap_groups(a, b);
    if (weight_prior.covariates()) {
        swap_square(weight_sums, a, b);
        swap_square(weight_shares_, a, b);
    }
    for (const int node : group_members[a]) {
        partition[node] = a;
    }
    for (const int node : group_members[b]) {
        partition[node] = b;
    }
}

}  // namespace tarvo
