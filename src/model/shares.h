#pragma once

// The description length split into shares of single groups, pairs of groups
// and the number of groups. Each term is a sum of these shares plus parts
// that do not depend on the partition:
//   H_b         = log N + log N! + num_groups_share + sum_r partition_group_share
//   H_k         = sum_r degree_group_share + sum_i degree_node_share
//   H_M         = sum_r block_within_share + sum_{r<s} block_between_share
//   H_A_G_k_M_b = sum_{i<j} graph_edge_share + sum_i graph_self_loop_share
//                 + sum_i graph_degree_share + sum_r graph_group_share
//                 + sum_r graph_within_share + sum_{r<s} graph_between_share
// The full sums, the incremental passes around a node move, the bookkeeping
// check and any search over partitions all evaluate the same functions, so a
// term changes in one place. Each returns the share with the sign it enters
// its term; negating is exact, so adding a negated share gives the same bits
// as subtracting the positive one.
#include <cmath>

#include "numerics/log_combinatorics.h"
#include "numerics/log_neg_binom.h"

namespace tarvo {

// At or above this degree-correction concentration the degrees within a group
// follow the multinomial limit (no degree correction).
inline constexpr double kDegreeCorrectionLimit = 1e8;

inline bool degrees_are_multinomial(double c) { return c >= kDegreeCorrectionLimit; }

// The expected number of edges inside a group of n_r nodes (each pair, and
// each node with itself, at density_in: n_r^2 density_in / 2) and between
// groups of n_r and n_s nodes (n_r n_s density_out).
inline double within_block_mean(double n_r, double density_in) {
    return n_r * n_r * density_in * 0.5;
}
inline double between_block_mean(double n_r, double n_s, double density_out) {
    return n_r * density_out * n_s;
}

// log C(N - 1, B - 1): the number of ways to cut N nodes into B non-empty
// ordered groups.
inline double num_groups_share(int num_nodes, int num_groups) {
    return log_binom(num_nodes - 1, num_groups - 1);
}

// -log n_r!: a group of n_r nodes in the multinomial count of labellings.
inline double partition_group_share(int n_r) { return -log_factorial(n_r); }

// Degrees of a group of n_r nodes with e_r edge ends under a symmetric
// Dirichlet-multinomial at concentration c per node:
// log C(e_r + n_r c - 1, n_r c - 1), or e_r log n_r - log e_r! in the limit.
inline double degree_group_share(int e_r, int n_r, double c) {
    if (!degrees_are_multinomial(c)) {
        return log_binom(e_r + n_r * c - 1.0, n_r * c - 1.0);
    }
    return e_r * std::log(static_cast<double>(n_r)) - log_factorial(e_r);
}

// The node's own part of the degree term: -log C(k_i + c - 1, c - 1), or
// +log k_i! in the multinomial limit.
inline double degree_node_share(int k_i, double c) {
    if (!degrees_are_multinomial(c)) {
        return -log_binom(k_i + c - 1.0, c - 1.0);
    }
    return log_factorial(k_i);
}

// -log NB(e_rr / 2; n_r^2 density_in / 2, c_in): the number of edges inside a
// group (the diagonal count holds each from both ends).
inline double block_within_share(int e_rr, int n_r, double density_in, double concentration_in) {
    return -log_neg_binom(e_rr * 0.5, within_block_mean(n_r, density_in), concentration_in);
}

// -log NB(e_rs; n_r density_out n_s, c_out): the edges between two groups.
inline double block_between_share(int e_rs, int n_r, int n_s, double density_out,
                                  double concentration_out) {
    return -log_neg_binom(e_rs, between_block_mean(n_r, n_s, density_out), concentration_out);
}

// The microcanonical graph given degrees, block counts and partition: each
// edge multiplicity, each degree, each group's edge ends and each block count
// enter through a factorial.
inline double graph_edge_share(int a_ij) { return log_factorial(a_ij); }
inline double graph_self_loop_share(int a_ii) { return log_factorial2(a_ii); }
inline double graph_degree_share(int k_i) { return -log_factorial(k_i); }
inline double graph_group_share(int e_r) { return log_factorial(e_r); }
inline double graph_within_share(int e_rr) { return -log_factorial2(e_rr); }
inline double graph_between_share(int e_rs) { return -log_factorial(e_rs); }

}  // namespace tarvo
