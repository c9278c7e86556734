#include "search/block_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "mcmc/mcmc.h"

namespace {

using tarvo::BlockState;
using tarvo::ModelPoint;
using tarvo::SearchGraph;
using Graph = std::vector<std::unordered_map<int, double>>;

// A random multigraph on n nodes with weights 1..3 and a few self-loops
// (stored at twice their weight, as a fit stores them).
Graph random_graph(int n, double p, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_int_distribution<int> weight(1, 3);
    Graph graph(n);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (coin(rng) < p) {
                const double w = weight(rng);
                graph[i][j] = w;
                graph[j][i] = w;
            }
        }
        if (i % 5 == 0) {
            graph[i][i] = 2.0 * weight(rng);
        }
    }
    return graph;
}

ModelPoint point(double density_in, double density_out, double variation_in, double variation_out,
                 double degree_correction) {
    ModelPoint p;
    p.density_in = density_in;
    p.density_out = density_out;
    p.variation_in = variation_in;
    p.variation_out = variation_out;
    p.degree_correction = degree_correction;
    p.update_concentrations();
    return p;
}

struct PointCase {
    const char* id;
    ModelPoint point;
};

class SearchDeltas : public testing::TestWithParam<PointCase> {};

// Every scored move must equal the change of the description length
// recomputed from scratch after applying it, including moves that empty a
// group, moves that open a new one and merges; and the scratch value must equal the chain's own terms.
// Every group pair and every target is scored before each step, so that the
// sums the state keeps between scorings must follow each move.
TEST_P(SearchDeltas, MatchRecomputation) {
    // Every third step scores at another point, so kept sums must also
    // follow parameter changes.
    const ModelPoint other = point(0.5, 0.1, 0.2, 0.3, 0.7);
    const int n = 24;
    const Graph graph = random_graph(n, 0.2, 5);
    const SearchGraph search_graph(graph);
    std::vector<int> start(n);
    for (int i = 0; i < n; ++i) {
        start[i] = (i * 7) % 6;
    }
    BlockState state(search_graph, start);
    std::mt19937 rng(3);
    int moves = 0;
    int merges = 0;
    int openings = 0;
    for (int step = 0; step < 300; ++step) {
        const ModelPoint& p = step % 3 == 2 ? other : GetParam().point;
        const double before = state.description_length(p);
        const std::vector<int>& groups = state.active_groups();
        for (const int r : groups) {
            for (const int t : groups) {
                if (r != t) {
                    state.merge_delta(r, t, p);
                }
            }
        }
        if (groups.size() > 3 && step % 20 == 19) {
            const int r = groups[rng() % groups.size()];
            int s = groups[rng() % groups.size()];
            if (s == r) {
                continue;
            }
            const double predicted = state.merge_delta(r, s, p);
            state.merge(r, s);
            ++merges;
            EXPECT_NEAR(state.description_length(p) - before, predicted, 1e-8 * std::fabs(before));
        } else {
            const int i = static_cast<int>(rng() % n);
            int s = groups[rng() % groups.size()];
            // Now and then the node opens a new group.
            if (step % 10 == 4) {
                s = state.unused_group();
                ++openings;
            }
            if (s == state.partition()[i]) {
                continue;
            }
            state.prepare_move(i, p);
            for (const int t : groups) {
                if (t != state.partition()[i]) {
                    state.move_delta(i, t, p);
                }
            }
            state.move_delta(i, state.unused_group(), p);
            const double predicted = state.move_delta(i, s, p);
            state.move(i, s);
            ++moves;
            EXPECT_NEAR(state.description_length(p) - before, predicted, 1e-8 * std::fabs(before));
        }
    }

    EXPECT_GT(moves, 100);
    EXPECT_GE(merges, 2);
    EXPECT_GE(openings, 10);

    const ModelPoint& p = GetParam().point;
    const std::vector<int> labels = state.contiguous_partition();
    tarvo::MCMC chain(graph, labels, state.num_groups(), false, true, p.variation_in, false,
                      p.variation_out, false, p.degree_correction, false, 0, p.density_in,
                      p.density_out);
    EXPECT_NEAR(chain.H_A_b, state.description_length(p), 1e-9 * std::fabs(chain.H_A_b));
}

INSTANTIATE_TEST_SUITE_P(
    Points, SearchDeltas,
    testing::Values(PointCase{"negative_binomial", point(0.3, 0.05, 0.4, 0.6, 0.5)},
                    PointCase{"poisson_no_degree_correction", point(0.3, 0.05, 0.0, 0.0, 0.0)},
                    PointCase{"strong_variation", point(1.2, 0.01, 0.95, 0.9, 0.9)}),
    [](const testing::TestParamInfo<PointCase>& param) { return param.param.id; });

TEST(SearchGraph, KeepsSelfLoopsAndDegreesApart) {
    Graph graph(3);
    graph[0][1] = graph[1][0] = 2.0;
    graph[1][1] = 6.0;
    const SearchGraph search_graph(graph);
    EXPECT_EQ(search_graph.degree, (std::vector<int>{2, 8, 0}));
    EXPECT_EQ(search_graph.self_loop, (std::vector<int>{0, 6, 0}));
    EXPECT_EQ(search_graph.row_start, (std::vector<std::int64_t>{0, 1, 2, 2}));
}

}  // namespace
