#include "search/block_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mcmc/mcmc.h"
#include "model/weighted_graph.h"

namespace {

using tarvo::BlockState;
using tarvo::ModelPoint;
using tarvo::SearchGraph;
using tarvo::WeightedGraph;
using tarvo::WeightModel;
using Graph = std::vector<std::unordered_map<int, double>>;

// A random graph on n nodes with a few self-loops (stored at twice their
// weight, as a fit stores them) and weights that suit the model: 1..3 for
// counts (a multigraph), 1..6 for geometric, positive reals for exponential,
// reals of either sign for normal.
Graph random_graph(int n, double p, unsigned seed, WeightModel model = WeightModel::counts) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_int_distribution<int> weight(1, 3);
    std::uniform_int_distribution<int> whole(1, 6);
    std::exponential_distribution<double> positive(0.4);
    std::normal_distribution<double> real(0.5, 2.0);
    const auto draw = [&]() -> double {
        switch (model) {
            case WeightModel::counts:
                return weight(rng);
            case WeightModel::geometric:
                return whole(rng);
            case WeightModel::exponential:
                return positive(rng);
            case WeightModel::normal:
                return real(rng);
        }
        return 1.0;
    };
    Graph graph(n);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (coin(rng) < p) {
                const double w = draw();
                graph[i][j] = w;
                graph[j][i] = w;
            }
        }
        if (i % 5 == 0) {
            graph[i][i] = 2.0 * draw();
        }
    }
    return graph;
}

// H_W_b summed pair by pair from the edge list (each edge once, a self-loop
// in its group's inner pair); 0 under counts.
double brute_force_weight_term(const WeightedGraph& graph, const std::vector<int>& labels) {
    std::map<std::pair<int, int>, std::vector<double>> pairs;
    for (std::size_t i = 0; i < graph.covariates.size(); ++i) {
        for (const auto& [j, w] : graph.covariates[i]) {
            if (j >= static_cast<int>(i)) {
                const int a = labels[i], b = labels[j];
                pairs[{std::min(a, b), std::max(a, b)}].push_back(w);
            }
        }
    }
    double h = 0.0;
    for (const auto& [pair, weights] : pairs) {
        double sum = 0.0, squares = 0.0;
        for (const double w : weights) {
            const double x = graph.prior.covariate(w);
            sum += x;
            squares += x * x;
        }
        h += graph.prior.pair_share(static_cast<double>(weights.size()), sum, squares);
    }
    return h;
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
    WeightModel model;
    ModelPoint point;
};

// A failing case names itself rather than printing its bytes.
void PrintTo(const PointCase& point_case, std::ostream* out) { *out << point_case.id; }

class SearchDeltas : public testing::TestWithParam<PointCase> {};

// Every scored move must equal the change of the description length
// recomputed from scratch after applying it, including moves that empty a
// group, moves that open a new one, merges and moves after unscored ones;
// and the scratch value must
// equal the chain's own terms (of the simple graph under a covariate weight
// model) plus H_W_b summed from the edge list.
// Every group pair and every target is scored before each step, so that the
// sums the state keeps between scorings must follow each move. With groups
// large from a few adjacent groups on, groups turn large and small again as
// the moves go, and the kept sums must follow that too.
void expect_deltas_match_recomputation(const PointCase& point_case, int large_adjacency,
                                       int over_mean) {
    // Every third step scores at another point, so kept sums must also
    // follow parameter changes.
    const ModelPoint other = point(0.5, 0.1, 0.2, 0.3, 0.7);
    const int n = 24;
    const WeightedGraph graph =
        tarvo::read_weights(random_graph(n, 0.2, 5, point_case.model), point_case.model);
    const SearchGraph search_graph(graph);
    std::vector<int> start(n);
    for (int i = 0; i < n; ++i) {
        start[i] = (i * 7) % 6;
    }
    BlockState state(search_graph, start, large_adjacency, over_mean);
    const auto chain_value = [&](const std::vector<int>& labels, int num_groups,
                                 const ModelPoint& p) {
        tarvo::MCMC chain(graph.neighbors, labels, num_groups, false, true, p.variation_in, false,
                          p.variation_out, false, p.degree_correction, false, 0, p.density_in,
                          p.density_out);
        return chain.H_A_b + brute_force_weight_term(graph, labels);
    };
    {
        const double expected = chain_value(state.contiguous_partition(), 6, point_case.point);
        EXPECT_NEAR(state.description_length(point_case.point), expected,
                    1e-9 * std::fabs(expected));
    }
    std::mt19937 rng(3);
    int moves = 0;
    int merges = 0;
    int openings = 0;
    for (int step = 0; step < 300; ++step) {
        const ModelPoint& p = step % 3 == 2 ? other : point_case.point;
        if (step % 7 == 5) {
            // Two nodes of different groups trade places unscored: every
            // size stays, but counts change, and what the state keeps by
            // sizes must notice.
            const int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
            const int r = state.partition()[i], s = state.partition()[j];
            if (r != s) {
                state.move(i, s);
                state.move(j, r);
            }
        }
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
            EXPECT_NEAR(state.description_length(p) - before, predicted, 1e-9 * std::fabs(before));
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
            EXPECT_NEAR(state.description_length(p) - before, predicted, 1e-9 * std::fabs(before));
        }
    }

    EXPECT_GT(moves, 100);
    EXPECT_GE(merges, 2);
    EXPECT_GE(openings, 10);

    const ModelPoint& p = point_case.point;
    const double expected = chain_value(state.contiguous_partition(), state.num_groups(), p);
    EXPECT_NEAR(state.description_length(p), expected, 1e-9 * std::fabs(expected));
}

TEST_P(SearchDeltas, MatchRecomputation) {
    // No group large (as on small graphs); groups large from 4 or 2
    // neighbouring groups whatever the mean, and from 2 at the mean or
    // above, which the moves and merges cross both ways.
    constexpr int kAny = std::numeric_limits<int>::max();
    const std::pair<int, int> rules[] = {{kAny, 0}, {4, 0}, {2, 0}, {2, 1}};
    for (const auto& [large_adjacency, over_mean] : rules) {
        SCOPED_TRACE(testing::Message() << large_adjacency << " over " << over_mean);
        expect_deltas_match_recomputation(GetParam(), large_adjacency, over_mean);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, SearchDeltas,
    testing::Values(
        PointCase{"negative_binomial", WeightModel::counts, point(0.3, 0.05, 0.4, 0.6, 0.5)},
        PointCase{"poisson_no_degree_correction", WeightModel::counts,
                  point(0.3, 0.05, 0.0, 0.0, 0.0)},
        PointCase{"strong_variation", WeightModel::counts, point(1.2, 0.01, 0.95, 0.9, 0.9)},
        PointCase{"geometric", WeightModel::geometric, point(0.3, 0.05, 0.4, 0.6, 0.5)},
        PointCase{"exponential", WeightModel::exponential, point(0.3, 0.05, 0.0, 0.0, 0.0)},
        PointCase{"normal", WeightModel::normal, point(1.2, 0.01, 0.95, 0.9, 0.9)}),
    [](const testing::TestParamInfo<PointCase>& param) { return param.param.id; });

// Counts: weights as multiplicities. Geometric: the simple graph, with each
// edge's weight less 1 beside its row entry and the loop's apart.
TEST(SearchGraph, KeepsSelfLoopsAndDegreesApart) {
    Graph graph(3);
    graph[0][1] = graph[1][0] = 2.0;
    graph[1][1] = 6.0;
    const SearchGraph counts(tarvo::read_weights(graph, WeightModel::counts));
    EXPECT_EQ(counts.degree, (std::vector<int>{2, 8, 0}));
    EXPECT_EQ(counts.self_loop, (std::vector<int>{0, 6, 0}));
    EXPECT_EQ(counts.row_start, (std::vector<std::int64_t>{0, 1, 2, 2}));
    EXPECT_TRUE(counts.covariate.empty());
    const SearchGraph geometric(tarvo::read_weights(graph, WeightModel::geometric));
    EXPECT_EQ(geometric.degree, (std::vector<int>{1, 3, 0}));
    EXPECT_EQ(geometric.self_loop, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(geometric.row_start, (std::vector<std::int64_t>{0, 1, 2, 2}));
    EXPECT_EQ(geometric.covariate, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(geometric.loop_covariate, (std::vector<double>{0.0, 2.0, 0.0}));
}

}  // namespace
