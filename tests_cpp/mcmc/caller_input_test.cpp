/*
 * Exercises the two guards around a chain: validate_chain_input, which takes the raw graph,
 * partition and parameters, and validate_sweepable, which takes a chain already built. Rejections
 * go through expect_rejected, which wants both the exception type and a fragment of its message,
 * so a throw for some other reason does not pass. The tables start from small valid graphs and
 * spoil them. The remaining tests feed accepted input, including the ends of the parameter ranges
 * and a chain that has been swept.
 */
#include "mcmc/caller_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::Graph;
using tarvo_test::path_graph;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs `call`, expecting std::invalid_argument whose message contains `needle`.
template <typename Call>
void expect_rejected(Call call, const std::string& needle) {
    // Only std::invalid_argument is caught. Another exception type leaves this function and fails
    // the test through the framework.
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected a message containing \"" << needle << "\"";
    } catch (const std::invalid_argument& e) {
        EXPECT_PRED_FORMAT2(testing::IsSubstring, needle, e.what());
    }
}

// The graph is taken by value, so the caller's copy stays intact. Only the i-to-j direction is
// written: one call leaves an edge lopsided, and a symmetric change needs two nested calls. An
// existing weight is overwritten, not added to.
Graph with_entry(Graph graph, int i, int j, double w) {
    graph[i][j] = w;
    return graph;
}

// The name becomes the test's suffix through CaseName, so it has to be unique in the table and
// free of spaces.
struct InputCase {
    const char* name;
    Graph graph;
    std::vector<int> partition;
    double variation_in;
    double variation_out;
    double degree_correction;
    const char* needle;
};

class InvalidChainInput : public testing::TestWithParam<InputCase> {};

TEST_P(InvalidChainInput, ThrowsNamingTheProblem) {
    const InputCase& c = GetParam();
    expect_rejected(
        [&] {
            tarvo::validate_chain_input(c.graph, c.partition, c.variation_in, c.variation_out,
                                        c.degree_correction);
        },
        c.needle);
}

// Valid labels for four nodes. Paired with path_graph(4), a row can fail only on what it alters;
// with three or five nodes the size mismatch is the fault.
const std::vector<int> kFour = {0, 0, 1, 1};

// NaN is set at both ends, yet NaN never equals itself, so a plain weight comparison made first
// would report asymmetry; the row expects the finiteness message instead. A self-loop is its own
// reverse, so a single entry suffices there. Key 4 is the first index past four nodes.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidChainInput,
    testing::Values(
        InputCase{"EmptyPartition", Graph{}, {}, 0, 0, 0, "partition is empty"},
        InputCase{"NegativeLabel", path_graph(4), {0, -1, 1, 1}, 0, 0, 0, "label -1 of node 1 is negative"},
        InputCase{"LabelTooLarge", path_graph(4), {0, 4, 1, 1}, 0, 0, 0,
                  "label 4 of node 1 is not below the number of nodes"},
        InputCase{"TooFewMaps", path_graph(3), kFour, 0, 0, 0, "neighbors has 3 maps but partition has 4"},
        InputCase{"TooManyMaps", path_graph(5), kFour, 0, 0, 0, "neighbors has 5 maps"},
        InputCase{"KeyTooLarge", with_entry(path_graph(4), 2, 4, 1.0), kFour, 0, 0, 0,
                  "neighbour 4 of node 2 is outside [0, 4)"},
        InputCase{"KeyNegative", with_entry(path_graph(4), 0, -1, 1.0), kFour, 0, 0, 0,
                  "neighbour -1 of node 0 is outside"},
        InputCase{"MissingReverse", with_entry(path_graph(4), 0, 3, 1.0), kFour, 0, 0, 0,
                  "not symmetric: node 0 lists node 3 but node 3 does not list node 0"},
        InputCase{"DifferentReverseWeight", with_entry(path_graph(4), 1, 2, 2.0), kFour, 0, 0, 0,
                  "not symmetric"},
        InputCase{"NaNWeight", with_entry(with_entry(path_graph(4), 1, 2, kNaN), 2, 1, kNaN), kFour, 0,
                  0, 0, "must be finite"},
        InputCase{"InfiniteWeight", with_entry(with_entry(path_graph(4), 1, 2, kInf), 2, 1, kInf), kFour,
                  0, 0, 0, "must be finite"},
        InputCase{"InfiniteSelfLoop", with_entry(path_graph(4), 3, 3, -kInf), kFour, 0, 0, 0,
                  "must be finite"},
        InputCase{"VariationInAboveOne", path_graph(4), kFour, 1.5, 0, 0, "variation_in must be a number in [0, 1]"},
        InputCase{"VariationOutNegative", path_graph(4), kFour, 0, -0.1, 0,
                  "variation_out must be a number in [0, 1]"},
        InputCase{"VariationOutNaN", path_graph(4), kFour, 0, kNaN, 0, "variation_out must be a number"},
        InputCase{"DegreeCorrectionAboveOne", path_graph(4), kFour, 0, 0, 1.0001,
                  "degree_correction must be a number in [0, 1]"},
        InputCase{"DegreeCorrectionNaN", path_graph(4), kFour, 0, 0, kNaN, "degree_correction must be a number"}),
    tarvo_test::CaseName());

// Covers the inclusive limits 0 and 1, a single node without edges, and a self-loop. Labels {3, 3,
// 3, 3} use the largest label four nodes allow and leave 0 to 2 unused, which this guard accepts;
// empty groups are rejected by validate_sweepable.
TEST(ValidChainInput, Accepted) {
    Graph graph = tarvo_test::random_graph(9, 0.4, 3, 0.3, 2);
    tarvo_test::add_edge(graph, 4, 4, 1);
    EXPECT_NO_THROW(tarvo::validate_chain_input(graph, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0.0, 1.0, 0.5));
    EXPECT_NO_THROW(tarvo::validate_chain_input(Graph(1), {0}, 1.0, 0.0, 1.0));
    EXPECT_NO_THROW(tarvo::validate_chain_input(path_graph(4), {3, 3, 3, 3}, 0.2, 0.2, 0.2));
}

struct SweepableCase {
    const char* name;
    Graph graph;
    std::vector<int> partition;
    double degree_correction;
    const char* needle;
};

class NotSweepable : public testing::TestWithParam<SweepableCase> {};

TEST_P(NotSweepable, ThrowsNamingTheCause) {
    const SweepableCase& c = GetParam();
    tarvo_test::ChainOptions options;
    options.degree_correction = c.degree_correction;
    // Built outside expect_rejected, so an exception from construction fails the test and cannot
    // pass for the expected rejection.
    const tarvo::MCMC chain = tarvo_test::make_chain(c.graph, c.partition, options);
    expect_rejected([&] { tarvo::validate_sweepable(chain); }, c.needle);
}

// Overwrites both directions of edge 0-1, so the graph stays symmetric and only the weight is
// unusual.
Graph symmetric_edge(double w) {
    Graph graph = path_graph(3);
    graph[0][1] = w;
    graph[1][0] = w;
    return graph;
}

// Labels {0, 2, 2} make three groups with nothing in group 1. A degree correction of exactly 1
// passes validate_chain_input but is refused here.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotSweepable,
    testing::Values(
        SweepableCase{"FractionalWeight", symmetric_edge(1.5), {0, 1, 1}, 0.0,
                      "edge weight between nodes 0 and 1 is 1.5"},
        SweepableCase{"NegativeWeight", symmetric_edge(-1.0), {0, 1, 1}, 0.0, "non-negative whole-number"},
        SweepableCase{"EmptyGroup", path_graph(3), {0, 2, 2}, 0.0, "group 1 has no nodes"},
        SweepableCase{"DegreeCorrectionOne", path_graph(3), {0, 1, 1}, 1.0, "degree_correction = 1"}),
    tarvo_test::CaseName());

TEST(Sweepable, PassesForChainsBuiltFromValidInput) {
    tarvo::MCMC chain = tarvo_test::path_chain();
    EXPECT_NO_THROW(tarvo::validate_sweepable(chain));
    tarvo_test::ChainOptions options;
    options.degree_correction = 0.9;
    options.variation_in = 1.0;
    options.variation_out = 1.0;
    Graph graph = tarvo_test::random_graph(10, 0.3, 3, 0.3, 4);
    tarvo::MCMC flat = tarvo_test::make_chain(graph, tarvo_test::random_partition(10, 3, 4), options);
    EXPECT_NO_THROW(tarvo::validate_sweepable(flat));
    // Sweeps change the partition and the free parameters, so the second check asks that the chain
    // still qualifies afterwards.
    for (int s = 0; s < 5; ++s) {
        flat.MCMC_sweep(1.0);
    }
    EXPECT_NO_THROW(tarvo::validate_sweepable(flat));
}

}  // namespace
