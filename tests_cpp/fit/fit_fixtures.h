#pragma once

// Small graphs and sample comparisons shared by the chain-runner and fit tests.

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "results/fit_result.h"

namespace tarvo_fit_test {

using Graph = std::vector<std::unordered_map<int, double>>;

// Two groups of four nodes, {0..3} and {4..7}, densely connected inside and
// joined by one edge, with a self-loop on node 0 and a weight-2 edge.
inline std::vector<tarvo::Edge> two_cliques() {
    std::vector<tarvo::Edge> edges;
    for (int base : {0, 4}) {
        for (int i = base; i < base + 4; ++i) {
            for (int j = i + 1; j < base + 4; ++j) {
                edges.emplace_back(i, j, (i + j) % 5 == 0 ? 2.0 : 1.0);
            }
        }
    }
    edges.emplace_back(3, 4, 1.0);
    edges.emplace_back(0, 0, 1.0);
    return edges;
}

// Neighbour maps as a fit builds them: every edge at both ends, a self-loop
// once at twice its weight.
inline Graph neighbors_of(int num_nodes, const std::vector<tarvo::Edge>& edges) {
    Graph graph(num_nodes);
    for (const auto& [u, v, w] : edges) {
        if (u == v) {
            graph[u][u] += 2.0 * w;
        } else {
            graph[u][v] += w;
            graph[v][u] += w;
        }
    }
    return graph;
}

// Bit-for-bit equality of two records, optionally ignoring the chain index.
inline void expect_same_sample(const tarvo::SampleState& a, const tarvo::SampleState& b,
                               bool compare_chain_id = true) {
    if (compare_chain_id) {
        EXPECT_EQ(a.chain_id, b.chain_id);
    }
    EXPECT_EQ(a.partition, b.partition);
    EXPECT_EQ(a.num_groups, b.num_groups);
    EXPECT_EQ(a.density_in, b.density_in);
    EXPECT_EQ(a.density_out, b.density_out);
    EXPECT_EQ(a.variation_in, b.variation_in);
    EXPECT_EQ(a.variation_out, b.variation_out);
    EXPECT_EQ(a.degree_correction, b.degree_correction);
    EXPECT_EQ(a.H_b, b.H_b);
    EXPECT_EQ(a.H_M, b.H_M);
    EXPECT_EQ(a.H_k, b.H_k);
    EXPECT_EQ(a.H_A_G_k_M_b, b.H_A_G_k_M_b);
    EXPECT_EQ(a.H_A_G_b, b.H_A_G_b);
    EXPECT_EQ(a.description_length, b.description_length);
    EXPECT_EQ(a.node_counts, b.node_counts);
    EXPECT_EQ(a.edge_counts, b.edge_counts);
    EXPECT_EQ(a.concentration_in, b.concentration_in);
    EXPECT_EQ(a.concentration_out, b.concentration_out);
    EXPECT_EQ(a.degree_correction_concentration, b.degree_correction_concentration);
}

inline void expect_same_samples(const std::vector<tarvo::SampleState>& a,
                                const std::vector<tarvo::SampleState>& b,
                                bool compare_chain_id = true) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE("sample " + std::to_string(k));
        expect_same_sample(a[k], b[k], compare_chain_id);
    }
}

}  // namespace tarvo_fit_test
