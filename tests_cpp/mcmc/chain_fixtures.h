#pragma once

// Graphs, partitions and comparisons shared by the chain tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mcmc/mcmc.h"

namespace tarvo_test {

using Graph = std::vector<std::unordered_map<int, double>>;

// Adds an undirected edge of whole-number weight w at both ends. A self-loop
// is stored once, at twice its weight, so that every diagonal count is even.
inline void add_edge(Graph& graph, int i, int j, int w) {
    if (i == j) {
        graph[i][i] += 2.0 * w;
        return;
    }
    graph[i][j] += w;
    graph[j][i] += w;
}

// 0 - 1 - ... - (n-1) with unit weights.
inline Graph path_graph(int n) {
    Graph graph(n);
    for (int i = 0; i + 1 < n; ++i) {
        add_edge(graph, i, i + 1, 1);
    }
    return graph;
}

// Each label in [0, groups) is used at least once; the rest are random.
inline std::vector<int> random_partition(int n, int groups, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<int> labels(n);
    for (int i = 0; i < n; ++i) {
        labels[i] = i < groups ? i : static_cast<int>(gen() % static_cast<std::uint32_t>(groups));
    }
    std::shuffle(labels.begin(), labels.end(), gen);
    return labels;
}

// Each pair {i, j} is an edge with probability p_in when both nodes share a
// label of `planted` and p_out otherwise, with a weight in [1, max_weight];
// each node carries a self-loop with probability `loop_probability`.
inline Graph planted_graph(const std::vector<int>& planted, double p_in, double p_out,
                           int max_weight, double loop_probability, std::uint32_t seed) {
    const int n = static_cast<int>(planted.size());
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> weight(1, max_weight);
    Graph graph(n);
    for (int i = 0; i < n; ++i) {
        if (unit(gen) < loop_probability) {
            add_edge(graph, i, i, weight(gen));
        }
        for (int j = i + 1; j < n; ++j) {
            if (unit(gen) < (planted[i] == planted[j] ? p_in : p_out)) {
                add_edge(graph, i, j, weight(gen));
            }
        }
    }
    return graph;
}

inline Graph random_graph(int n, double p, int max_weight, double loop_probability,
                          std::uint32_t seed) {
    return planted_graph(std::vector<int>(n, 0), p, p, max_weight, loop_probability, seed);
}

// Names parametrized cases after their `name` field.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& p) const {
        return p.param.name;
    }
};

struct ChainOptions {
    int num_groups_argument = 0;
    bool num_groups_fixed = false;
    bool assortative = true;
    double variation_in = 0.0;
    bool variation_in_fixed = false;
    double variation_out = 0.0;
    bool variation_out_fixed = false;
    double degree_correction = 0.0;
    bool degree_correction_fixed = false;
    int seed = 1;
    double density_in = -1.0;
    double density_out = -1.0;
};

inline tarvo::MCMC make_chain(Graph graph, std::vector<int> partition,
                              const ChainOptions& o = {}) {
    return tarvo::MCMC(std::move(graph), std::move(partition), o.num_groups_argument,
                       o.num_groups_fixed, o.assortative, o.variation_in, o.variation_in_fixed,
                       o.variation_out, o.variation_out_fixed, o.degree_correction,
                       o.degree_correction_fixed, o.seed, o.density_in, o.density_out);
}

// The path 0-1-2-3 in groups [0, 0, 1, 1], every variation 0 and free.
// Three planted groups of five nodes (pairs linked with probability 0.7 within
// and 0.15 between, weights 1 or 2, some self-loops) with both variations and
// the degree correction at 0.3, started from `start`.
inline tarvo::MCMC three_group_chain(std::vector<int> start, bool assortative = true,
                                     int seed = 1) {
    const std::vector<int> planted = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    ChainOptions options;
    options.assortative = assortative;
    options.variation_in = 0.3;
    options.variation_out = 0.3;
    options.degree_correction = 0.3;
    options.seed = seed;
    return make_chain(planted_graph(planted, 0.7, 0.15, 2, 0.2, 21), std::move(start), options);
}

// A case of a suite over three_group_chain: its start, whether the chain is
// assortative, and the inverse temperature of its moves.
struct ThreeGroupCase {
    const char* name;
    std::vector<int> start;  // over the 15 planted nodes
    bool assortative;
    double beta;
};

inline tarvo::MCMC path_chain(ChainOptions options = {}) {
    options.num_groups_argument = 5;
    return make_chain(path_graph(4), {0, 0, 1, 1}, options);
}

// A 10-node weighted graph in three groups whose only free parameter is the
// one density (assortative off, variations and degree correction fixed).
inline tarvo::MCMC one_density_chain() {
    ChainOptions options;
    options.assortative = false;
    options.variation_in_fixed = true;
    options.variation_out_fixed = true;
    options.degree_correction_fixed = true;
    options.variation_in = 0.3;
    return make_chain(random_graph(10, 0.4, 2, 0.2, 12), {0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, options);
}

// Group bookkeeping counted directly from a graph with whole-number weights.
struct Recount {
    int num_groups = 0;
    std::vector<int> node_counts;
    std::vector<std::vector<int>> edge_counts;
    std::vector<int> edge_counts_sum;
    double node_counts_norm_2 = 0.0;
};

inline Recount recount(const Graph& graph, const std::vector<int>& partition) {
    Recount c;
    c.num_groups = *std::max_element(partition.begin(), partition.end()) + 1;
    const std::size_t b = static_cast<std::size_t>(c.num_groups);
    c.node_counts.assign(b, 0);
    c.edge_counts.assign(b, std::vector<int>(b, 0));
    c.edge_counts_sum.assign(b, 0);
    for (std::size_t i = 0; i < partition.size(); ++i) {
        ++c.node_counts[partition[i]];
        for (const auto& [j, w] : graph[i]) {
            const int weight = static_cast<int>(std::lround(w));
            c.edge_counts[partition[i]][partition[j]] += weight;
            c.edge_counts_sum[partition[i]] += weight;
        }
    }
    for (const int n : c.node_counts) {
        c.node_counts_norm_2 += static_cast<double>(n) * n;
    }
    return c;
}

// Every kept count agrees with a recount; member lists and their position
// maps describe the partition; no label is empty.
inline void expect_bookkeeping_matches_recount(const tarvo::MCMC& chain) {
    const Recount c = recount(chain.neighbors, chain.partition);
    const int b = chain.num_groups;
    ASSERT_EQ(b, c.num_groups);
    EXPECT_EQ(chain.node_counts, c.node_counts);
    EXPECT_EQ(chain.edge_counts, c.edge_counts);
    EXPECT_EQ(chain.edge_counts_sum, c.edge_counts_sum);
    EXPECT_EQ(chain.node_counts_norm_2, c.node_counts_norm_2);
    for (int r = 0; r < b; ++r) {
        EXPECT_GT(c.node_counts[r], 0) << "group " << r << " is empty";
    }
    ASSERT_EQ(static_cast<int>(chain.group_members.size()), b);
    ASSERT_EQ(static_cast<int>(chain.member_position.size()), chain.num_nodes);
    for (int r = 0; r < b; ++r) {
        std::vector<int> expected;
        for (int i = 0; i < chain.num_nodes; ++i) {
            if (chain.partition[i] == r) {
                expected.push_back(i);
            }
        }
        std::vector<int> members = chain.group_members[r];
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, expected) << "group " << r;
        for (std::size_t p = 0; p < chain.group_members[r].size(); ++p) {
            EXPECT_EQ(chain.member_position[chain.group_members[r][p]], p) << "group " << r;
        }
    }
}

// The tolerance of the chain's own consistency check.
inline double check_tolerance(double recomputed) {
    return tarvo::kBookkeepingTolerance * std::max(1.0, std::fabs(recomputed));
}

// The stored terms agree with their evaluation from scratch.
inline void expect_terms_match_recomputation(const tarvo::MCMC& chain) {
    const double h_b = chain.calculate_H_b();
    const double h_k = chain.calculate_H_k();
    const double h_m = chain.calculate_H_M();
    const double h_a = chain.calculate_H_A_G_k_M_b();
    const double h_w = chain.calculate_H_W_b();
    EXPECT_NEAR(chain.H_b, h_b, check_tolerance(h_b));
    EXPECT_NEAR(chain.H_k, h_k, check_tolerance(h_k));
    EXPECT_NEAR(chain.H_M, h_m, check_tolerance(h_m));
    EXPECT_NEAR(chain.H_A_G_k_M_b, h_a, check_tolerance(h_a));
    EXPECT_NEAR(chain.H_W_b, h_w, check_tolerance(h_w));
    const double h_a_g_b = h_a + h_k + h_m + h_w;
    EXPECT_NEAR(chain.H_A_G_b, h_a_g_b, check_tolerance(h_a_g_b));
    EXPECT_NEAR(chain.H_A_b, h_a_g_b + h_b, check_tolerance(h_a_g_b + h_b));
}

// Labels renumbered by first appearance: equal for partitions that group the
// nodes alike.
inline std::vector<int> canonical(const std::vector<int>& partition) {
    std::unordered_map<int, int> relabel;
    std::vector<int> out;
    out.reserve(partition.size());
    for (const int label : partition) {
        const auto inserted = relabel.emplace(label, static_cast<int>(relabel.size()));
        out.push_back(inserted.first->second);
    }
    return out;
}

// Bit-for-bit equality of everything a chain samples or keeps.
inline void expect_same_state(const tarvo::MCMC& a, const tarvo::MCMC& b) {
    EXPECT_EQ(a.partition, b.partition);
    EXPECT_EQ(a.num_groups, b.num_groups);
    EXPECT_EQ(a.node_counts, b.node_counts);
    EXPECT_EQ(a.group_members, b.group_members);
    EXPECT_EQ(a.member_position, b.member_position);
    EXPECT_EQ(a.edge_counts, b.edge_counts);
    EXPECT_EQ(a.edge_counts_sum, b.edge_counts_sum);
    EXPECT_EQ(a.node_counts_norm_2, b.node_counts_norm_2);
    EXPECT_EQ(a.variation_in, b.variation_in);
    EXPECT_EQ(a.variation_out, b.variation_out);
    EXPECT_EQ(a.degree_correction, b.degree_correction);
    EXPECT_EQ(a.concentration_in, b.concentration_in);
    EXPECT_EQ(a.concentration_out, b.concentration_out);
    EXPECT_EQ(a.degree_correction_concentration, b.degree_correction_concentration);
    EXPECT_EQ(a.density_in, b.density_in);
    EXPECT_EQ(a.density_out, b.density_out);
    EXPECT_EQ(a.H_b, b.H_b);
    EXPECT_EQ(a.H_k, b.H_k);
    EXPECT_EQ(a.H_M, b.H_M);
    EXPECT_EQ(a.H_A_G_k_M_b, b.H_A_G_k_M_b);
    EXPECT_EQ(a.H_W_b, b.H_W_b);
    EXPECT_EQ(a.H_A_G_b, b.H_A_G_b);
    EXPECT_EQ(a.H_A_b, b.H_A_b);
}

}  // namespace tarvo_test
