// The description-length terms evaluated from scratch. Node moves update them
// incrementally (incremental_updates.cpp); the bookkeeping check compares the
// two.
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

#include "mcmc/mcmc.h"
#include "model/shares.h"
#include "numerics/log_combinatorics.h"
#include "numerics/print.h"
#include "numerics/switches.h"

namespace tarvo {

namespace {

constexpr int kMemoizedDegrees = 1 << 12;

void print_int_row(const std::vector<int>& values) {
    for (const int v : values) {
        std::cout << v << ' ';
    }
    print(std::string());
}

}  // namespace

// H_b = log N + log C(N - 1, B - 1) + log N! - sum_r log n_r!
double MCMC::calculate_H_b() const {
    double h = std::log(static_cast<double>(num_nodes)) + num_groups_share_at(num_groups) +
               log_factorial(num_nodes);
    for (int r = 0; r < num_groups; ++r) {
        h += partition_group_share(node_counts[r]);
    }
    return h;
}

// Dirichlet-multinomial degrees within each group at concentration c:
//   sum_r log C(e_r + n_r c - 1, n_r c - 1) - sum_i log C(k_i + c - 1, c - 1),
// or, for c >= 1e8, the multinomial limit
//   sum_r (e_r log n_r - log e_r!) + sum_i log k_i!.
double MCMC::calculate_H_k() const {
    const double c = degree_correction_concentration;
    if (verbose) {
        print("Calculating H_k with current edge counts and parameters:");
        print("degree_correction_concentration: " + format_fixed(c));
    }
    double h = 0.0;
    degree_shares_.prepare(num_groups, c);
    for (int r = 0; r < num_groups; ++r) {
        h += degree_shares_.group(r, edge_counts_sum[r], node_counts[r]);
    }
    // Nodes of equal degree share their share: each is evaluated once.
    if (std::memcmp(&c, &degree_node_shares_concentration_, sizeof c) != 0) {
        degree_node_shares_concentration_ = c;
        degree_node_shares_.assign(kMemoizedDegrees, std::numeric_limits<double>::quiet_NaN());
    }
    for (int i = 0; i < num_nodes; ++i) {
        const int k = degrees[i];
        if (k >= 0 && k < kMemoizedDegrees) {
            double& share = degree_node_shares_[k];
            if (std::isnan(share)) {
                share = degree_node_share(k, c);
            }
            h += share;
        } else {
            h += degree_node_share(k, c);
        }
    }
    if (verbose) {
        print("Degrees k_i:");
        print_int_row(degrees);
        print("edge_counts_sum[r]:");
        print_int_row(edge_counts_sum);
    }
    return h;
}

double MCMC::num_groups_share_at(int B) const {
    if (B < 0) {
        return num_groups_share(num_nodes, B);
    }
    const std::size_t index = static_cast<std::size_t>(B);
    if (index >= num_groups_shares_.size()) {
        num_groups_shares_.resize(index + 1, std::numeric_limits<double>::quiet_NaN());
    }
    double& share = num_groups_shares_[index];
    if (std::isnan(share)) {
        share = num_groups_share(num_nodes, B);
    }
    return share;
}

// Negative-binomial block counts: within a group the number of edges
// (e_rr / 2) has mean n_r^2 density_in / 2, between groups e_rs has mean
// n_r n_s density_out.
double MCMC::calculate_H_M() const {
    if (verbose) {
        print("Calculating H_M with current edge counts and parameters:");
        print("density_in: " + format_fixed(density_in) + ", density_out: " + format_fixed(density_out));
        print("concentration_in: " + format_fixed(concentration_in) +
              ", concentration_out: " + format_fixed(concentration_out));
    }
    if (num_groups <= 0) {
        return 0.0;
    }
    if (sparse_block_sums) {
        const double B = num_groups;
        const double D = static_cast<double>(size_histogram_.sizes().size());
        if (static_cast<double>(block_graph_.num_pairs()) + D * D < 0.5 * B * (B - 1.0)) {
            return sparse_H_M();
        }
    }
    pair_shares_.prepare(num_groups, density_in, concentration_in, density_out, concentration_out);
    return between_sheets_.sum(
        num_groups, edge_counts, node_counts, density_out, concentration_out,
        [&](int r) { return pair_shares_.within(r, edge_counts[r][r], node_counts[r]); },
        [&](int e_rs, int n_r, int n_s) { return pair_shares_.between(e_rs, n_r, n_s); });
}

// The graph given degrees, block counts and partition:
//   sum_{i<j} log A_ij! + sum_i log A_ii!! - sum_i log k_i!
//   + sum_r log e_r! - sum_r log e_rr!! - sum_{r<s} log e_rs!
double MCMC::calculate_H_A_G_k_M_b() const {
    double h = 0.0;
    // The flat adjacency holds each node's entries in its map's order.
    for (int i = 0; i < num_nodes; ++i) {
        for (std::size_t k = adjacency_offsets_[i]; k < adjacency_offsets_[i + 1]; ++k) {
            const int j = adjacency_nodes_[k];
            const int a = static_cast<int>(std::round(adjacency_weights_[k]));
            if (j > i) {
                h += graph_edge_share(a);
            } else if (j == i) {
                h += graph_self_loop_share(a);
            }
        }
        h += graph_degree_share(degrees[i]);
    }
    if (sparse_block_sums) {
        return h + sparse_graph_blocks();
    }
    for (int r = 0; r < num_groups; ++r) {
        int row_sum = 0;
        for (int s = 0; s < num_groups; ++s) {
            row_sum += edge_counts[r][s];
        }
        h += graph_group_share(row_sum);
    }
    for (int r = 0; r < num_groups; ++r) {
        h += graph_within_share(edge_counts[r][r]);
        for (int s = r + 1; s < num_groups; ++s) {
            h += graph_between_share(edge_counts[r][s]);
        }
    }
    return h;
}

double MCMC::term_magnitude() const {
    const double counts = static_cast<double>(num_edges) + num_nodes;
    double log_scale = std::log(counts + 2.0);
    for (const double density : {density_in, density_out}) {
        if (density > 0.0 && std::isfinite(density)) {
            log_scale += std::fabs(std::log(density));
        }
    }
    return counts * log_scale;
}

// The weights as covariates: one conjugate marginal per pair of groups with
// edges, the within-group edges counted once (e_rr / 2).
double MCMC::calculate_H_W_b() const {
    if (!weight_prior.covariates()) {
        return 0.0;
    }
    double h = 0.0;
    if (sparse_block_sums) {
        for (int r = 0; r < num_groups; ++r) {
            const WeightSums& own = weight_sums[r][r];
            if (edge_counts[r][r] / 2 != 0) {
                h += weight_prior.pair_share(edge_counts[r][r] / 2, own.sum, own.sum_squares);
            }
            for (const BlockGraph::Entry& entry : block_graph_.adjacent(r)) {
                const int s = entry.group;
                if (s > r) {
                    const WeightSums& sums = weight_sums[r][s];
                    h += weight_prior.pair_share(edge_counts[r][s], sums.sum, sums.sum_squares);
                }
            }
        }
        return h;
    }
    for (int r = 0; r < num_groups; ++r) {
        for (int s = r; s < num_groups; ++s) {
            const int m = r == s ? edge_counts[r][r] / 2 : edge_counts[r][s];
            if (m != 0) {
                const WeightSums& sums = weight_sums[r][s];
                h += weight_prior.pair_share(m, sums.sum, sums.sum_squares);
            }
        }
    }
    return h;
}

}  // namespace tarvo
