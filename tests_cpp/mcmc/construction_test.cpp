/*
 * Pins down the state of a chain straight after construction, before any move runs. Small graphs
 * are used so that the expected degrees, block counts and densities can be worked out by hand.
 * Tables cover which parameters are listed as free and how densities are derived, kept or
 * equalized. The fixtures supply the graphs and default options, and each test overrides just the
 * options it is about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::ChainOptions;
using tarvo_test::Graph;
using tarvo_test::make_chain;
using tarvo_test::path_chain;
using tarvo_test::path_graph;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Construction, PathGraphState) {
    // Capturing starts before the constructor runs, so anything it prints to standard output fails
    // the test.
    testing::internal::CaptureStdout();
    const tarvo::MCMC chain = path_chain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(chain.num_nodes, 4);
    EXPECT_EQ(chain.num_edges, 3);
    // Degrees add up to 6, twice the three edges, since each edge is seen from both ends.
    EXPECT_EQ(chain.degrees, (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(chain.num_groups, 2);  // the argument 5 is replaced
    EXPECT_EQ(chain.partition, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(chain.node_counts, (std::vector<int>{2, 2}));
    EXPECT_EQ(chain.group_members, (std::vector<std::vector<int>>{{0, 1}, {2, 3}}));
    // An edge inside a group is counted from both ends, so 0-1 puts 2 on the diagonal. Edge 1-2
    // crosses the groups and adds 1 to each off-diagonal cell. Each row sums to 3.
    EXPECT_EQ(chain.edge_counts, (std::vector<std::vector<int>>{{2, 1}, {1, 2}}));
    EXPECT_EQ(chain.edge_counts_sum, (std::vector<int>{3, 3}));
    // Sum of squared group sizes: 2 * 2 + 2 * 2.
    EXPECT_EQ(chain.node_counts_norm_2, 8.0);
    // Diagonal counts over the squared sizes: (2 + 2) / 8 = 0.5. The outside density uses the
    // rest: (1 + 1) / (16 - 8) = 0.25.
    EXPECT_EQ(chain.density_in, 0.5);
    EXPECT_EQ(chain.density_out, 0.25);
    // Variations and degree correction of 0 correspond to infinite concentrations.
    EXPECT_EQ(chain.concentration_in, kInf);
    EXPECT_EQ(chain.concentration_out, kInf);
    EXPECT_EQ(chain.degree_correction_concentration, kInf);
    EXPECT_EQ(chain.free_parameters,
              (std::vector<std::string>{"variation_in", "variation_out", "degree_correction",
                                        "density_in", "density_out"}));
    EXPECT_EQ(chain.beta, 0.0);
    EXPECT_TRUE(chain.move_kinds.empty());
    for (const double timer : {chain.time_H_k, chain.time_H_M, chain.time_H_A_G_k_M_b,
                               chain.time_merge_proposals, chain.time_split_proposals}) {
        EXPECT_EQ(timer, 0.0);
    }
    for (const tarvo::MoveKind* kind : tarvo::kMoveTable) {
        // The table entry holds a pointer to a member of the chain, and -> binds tighter than .*,
        // so this picks that move's own statistics.
        const tarvo::MoveStatistics& statistics = chain.*kind->statistics;
        EXPECT_EQ(statistics.seconds, 0.0) << kind->name;
        EXPECT_EQ(statistics.proposed, 0) << kind->name;
        EXPECT_EQ(statistics.accepted, 0) << kind->name;
    }
    tarvo_test::expect_bookkeeping_matches_recount(chain);
}

// Without assortativity only density_in is listed as free, after the three other parameters, and
// density_out carries the same value.
TEST(Construction, WithoutAssortativeOneDensityServesBoth) {
    ChainOptions options;
    options.assortative = false;
    const tarvo::MCMC chain = path_chain(options);
    EXPECT_EQ(chain.free_parameters.back(), "density_in");
    EXPECT_EQ(chain.free_parameters.size(), 4u);
    EXPECT_EQ(chain.density_in, 0.375);  // E / (N^2 / 2)
    EXPECT_EQ(chain.density_out, 0.375);
}

struct FreeParameterCase {
    const char* name;
    bool variation_in_fixed;
    bool variation_out_fixed;
    bool degree_correction_fixed;
    bool assortative;
    std::vector<std::string> expected;
};

class FreeParameters : public testing::TestWithParam<FreeParameterCase> {};

// The list keeps one order whatever is left out: variation_in, variation_out, degree_correction,
// density_in, density_out. A fixed flag drops its own entry, and density_out appears only when
// assortative. The densities have no such flag, so density_in remains even with all three set.
TEST_P(FreeParameters, FollowFlagsInFixedOrder) {
    const FreeParameterCase& c = GetParam();
    ChainOptions options;
    options.variation_in_fixed = c.variation_in_fixed;
    options.variation_out_fixed = c.variation_out_fixed;
    options.degree_correction_fixed = c.degree_correction_fixed;
    options.assortative = c.assortative;
    EXPECT_EQ(path_chain(options).free_parameters, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FreeParameters,
    testing::Values(
        FreeParameterCase{"AllFixed", true, true, true, false, {"density_in"}},
        FreeParameterCase{"AllFixedAssortative", true, true, true, true, {"density_in", "density_out"}},
        FreeParameterCase{"OnlyVariationOutFree", true, false, true, false, {"variation_out", "density_in"}},
        FreeParameterCase{"VariationInFixed", true, false, false, true,
                          {"variation_out", "degree_correction", "density_in", "density_out"}}),
    tarvo_test::CaseName());

// Degrees round each weight (halves away from zero) while edge counts
// truncate: a half-weight edge has degree 1 at both ends and no block count.
TEST(Construction, HalfWeightEdgeRoundsDegreesButNotCounts) {
    Graph graph(2);
    // Written by hand at both ends because add_edge takes an int weight, which would turn 0.5 into
    // 0.
    graph[0][1] = 0.5;
    graph[1][0] = 0.5;
    const tarvo::MCMC chain = make_chain(graph, {0, 0});
    EXPECT_EQ(chain.degrees, (std::vector<int>{1, 1}));
    EXPECT_EQ(chain.edge_counts, (std::vector<std::vector<int>>{{0}}));
    EXPECT_EQ(chain.edge_counts_sum, (std::vector<int>{0}));
}

// The loop of weight 2 is stored as 4, so node 1 has degree 1 + 4 + 1 = 6. The diagonal of group 0
// gets 2 from edge 0-1 and 4 from the loop, also 6. Degrees total 8, which gives 4 edges.
TEST(Construction, SelfLoopEntersDegreeAndDiagonalOnce) {
    Graph graph = path_graph(3);
    tarvo_test::add_edge(graph, 1, 1, 2);  // stored as 4
    const tarvo::MCMC chain = make_chain(graph, {0, 0, 1});
    EXPECT_EQ(chain.num_edges, 4);
    EXPECT_EQ(chain.degrees, (std::vector<int>{1, 6, 1}));
    EXPECT_EQ(chain.edge_counts, (std::vector<std::vector<int>>{{6, 1}, {1, 0}}));
}

struct DensityCase {
    const char* name;
    Graph graph;
    std::vector<int> partition;
    bool assortative;
    double density_in;   // passed; negative asks for derived values
    double density_out;
    double expected_in;
    double expected_out;
};

class Densities : public testing::TestWithParam<DensityCase> {};

TEST_P(Densities, DerivedOrKept) {
    const DensityCase& c = GetParam();
    ChainOptions options;
    options.assortative = c.assortative;
    options.density_in = c.density_in;
    options.density_out = c.density_out;
    const tarvo::MCMC chain = make_chain(c.graph, c.partition, options);
    // Compared within a few units in the last place, because some expected values, such as 0.1 and
    // 0.05, come out of floating-point arithmetic.
    EXPECT_DOUBLE_EQ(chain.density_in, c.expected_in);
    EXPECT_DOUBLE_EQ(chain.density_out, c.expected_out);
}

// With groups {0, 0, 1, 1} no edge crosses between the groups, so the outside density has nothing
// to be derived from.
Graph two_disjoint_edges() {
    Graph graph(4);
    tarvo_test::add_edge(graph, 0, 1, 1);
    tarvo_test::add_edge(graph, 2, 3, 1);
    return graph;
}

// Without any edges the density falls back to 1. When two assortative groups share no edge,
// density_out becomes a tenth of density_in: 0.5 gives 0.05. A single group has no outside pairs,
// so both take the overall 6 / 16 = 0.375. Given densities are kept, except that a non-assortative
// chain with several groups copies density_in over density_out; with one group, 0.2 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Densities,
    testing::Values(
        DensityCase{"EdgelessOneGroup", Graph(3), {0, 0, 0}, false, -1, -1, 1.0, 1.0},
        DensityCase{"EdgelessOneGroupAssortative", Graph(3), {0, 0, 0}, true, -1, -1, 1.0, 1.0},
        DensityCase{"EdgelessTwoGroups", Graph(3), {0, 1, 1}, false, -1, -1, 1.0, 1.0},
        DensityCase{"EdgelessTwoGroupsAssortative", Graph(3), {0, 1, 1}, true, -1, -1, 1.0, 0.1},
        DensityCase{"NoEdgesBetweenGroups", two_disjoint_edges(), {0, 0, 1, 1}, true, -1, -1, 0.5,
                    0.05},
        DensityCase{"OneGroupAssortativeUsesOverall", path_graph(4), {0, 0, 0, 0}, true, -1, -1,
                    0.375, 0.375},
        DensityCase{"GivenAssortative", path_graph(4), {0, 0, 1, 1}, true, 0.3, 0.2, 0.3, 0.2},
        DensityCase{"GivenNonAssortativeEqualized", path_graph(4), {0, 0, 1, 1}, false, 0.3, 0.2,
                    0.3, 0.3},
        DensityCase{"GivenNonAssortativeOneGroupKept", path_graph(4), {0, 0, 0, 0}, false, 0.3, 0.2,
                    0.3, 0.2}),
    tarvo_test::CaseName());

// The generator is seeded with the seed's 32-bit unsigned value and nothing
// is drawn during construction.
TEST(Construction, SeedsOwnGenerator) {
    // The seed -1 exercises the unsigned conversion, which wraps it to 4294967295.
    for (const int seed : {0, 7, -1}) {
        ChainOptions options;
        options.seed = seed;
        EXPECT_EQ(path_chain(options).rng, tarvo::Rng(static_cast<std::uint32_t>(seed)))
            << "seed " << seed;
    }
}

}  // namespace
