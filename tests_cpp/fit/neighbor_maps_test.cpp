#include "fit/neighbor_maps.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarvo::build_neighbors;
using tarvo::build_search_graph;
using tarvo::Edge;
using tarvo::SearchGraph;
using tarvo::WeightModel;

void expect_same_graph(const SearchGraph& found, const SearchGraph& expected) {
    EXPECT_EQ(found.num_nodes, expected.num_nodes);
    EXPECT_EQ(found.row_start, expected.row_start);
    EXPECT_EQ(found.neighbor, expected.neighbor);
    EXPECT_EQ(found.weight, expected.weight);
    EXPECT_EQ(found.self_loop, expected.self_loop);
    EXPECT_EQ(found.degree, expected.degree);
    EXPECT_TRUE(found.covariate.empty());
    EXPECT_TRUE(found.loop_covariate.empty());
    EXPECT_FALSE(found.covariates());
}

// Under counts the rows are built from the edges without neighbour maps:
// pairs given several times and in both orders, self-loops (given twice
// too), weights of 0, and nodes without edges must read as the maps read.
TEST(BuildSearchGraph, CountsReadTheGraphOfTheNeighbourMaps) {
    std::mt19937 rng(7);
    for (const int num_nodes : {1, 2, 9, 40}) {
        std::uniform_int_distribution<int> node(0, num_nodes - 1), weight(0, 3);
        std::vector<Edge> edges;
        for (int k = 0; k < 5 * num_nodes; ++k) {
            const int u = node(rng), v = k % 7 == 0 ? u : node(rng);
            edges.emplace_back(u, v, static_cast<double>(weight(rng)));
            if (k % 5 == 0) {
                edges.emplace_back(v, u, 1.0);
            }
        }
        SCOPED_TRACE(num_nodes);
        expect_same_graph(build_search_graph(num_nodes, edges, WeightModel::counts),
                          SearchGraph(build_neighbors(num_nodes, edges)));
    }
    expect_same_graph(build_search_graph(3, {}, WeightModel::counts),
                      SearchGraph(build_neighbors(3, {})));
}

// The same refusals, naming the same edge, as the graph the chains read.
TEST(BuildSearchGraph, CountsRefuseWhatTheNeighbourMapsRefuse) {
    constexpr double kHalfInt = std::numeric_limits<int>::max() / 2.0;
    const std::vector<std::vector<Edge>> refused = {
        {{0, 1, 1.0}, {0, 3, 1.0}},
        {{0, 1, 1.0}, {-1, 1, 1.0}},
        {{0, 1, 1.0}, {1, 2, 0.5}},
        {{0, 1, 1.0}, {1, 2, -1.0}},
        {{0, 1, kHalfInt}, {1, 2, 1.0}},
    };
    for (const auto& edges : refused) {
        std::string expected;
        try {
            build_neighbors(3, edges);
        } catch (const std::invalid_argument& error) {
            expected = error.what();
        }
        ASSERT_FALSE(expected.empty());
        try {
            build_search_graph(3, edges, WeightModel::counts);
            ADD_FAILURE() << "accepted: " << expected;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    // A weight the maps would read as 1 is refused, as by every search.
    EXPECT_THROW(
        build_search_graph(3, {{0, 1, std::numeric_limits<double>::quiet_NaN()}},
                           WeightModel::counts),
        std::invalid_argument);
}

}  // namespace
