#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::expect_bookkeeping_matches_recount;
using tarvo_test::expect_terms_match_recomputation;
using Matrix = std::vector<std::vector<int>>;

// Seven nodes in groups {0} {1, 2, 3} {4, 5} {6}: a single-member group below
// the last label and one at the last label. Edges (weight): 0-1 (1), 1-2 (2),
// 2-3 (1), 3-4 (1), 4-5 (3), 5-6 (1), 0-6 (1), 2-6 (1), and self-loops of
// weight 1 at node 2 and 2 at node 6 (stored as 2 and 4).
tarvo::MCMC seven_node_chain() {
    tarvo_test::Graph graph(7);
    const int edges[][3] = {{0, 1, 1}, {1, 2, 2}, {2, 3, 1}, {3, 4, 1}, {4, 5, 3},
                            {5, 6, 1}, {0, 6, 1}, {2, 6, 1}, {2, 2, 1}, {6, 6, 2}};
    for (const auto& e : edges) {
        tarvo_test::add_edge(graph, e[0], e[1], e[2]);
    }
    tarvo_test::ChainOptions options;
    options.variation_in = 0.3;
    options.variation_out = 0.5;
    options.degree_correction = 0.2;
    return tarvo_test::make_chain(graph, {0, 1, 1, 1, 2, 2, 3}, options);
}

TEST(NodeMoves, StartingCounts) {
    const tarvo::MCMC chain = seven_node_chain();
    EXPECT_EQ(chain.edge_counts, (Matrix{{0, 1, 0, 1}, {1, 8, 1, 1}, {0, 1, 6, 1}, {1, 1, 1, 4}}));
    EXPECT_EQ(chain.edge_counts_sum, (std::vector<int>{2, 11, 8, 7}));
}

struct FlipCase {
    const char* name;
    std::vector<int> nodes;
    int target;
    std::vector<int> expected_partition;
};

class FlipOutcome : public testing::TestWithParam<FlipCase> {};

// Labels stay contiguous: a group that empties hands its label to the group
// with the last label, and a whole group sent to its own label joins that one.
TEST_P(FlipOutcome, PartitionBookkeepingAndTerms) {
    const FlipCase& c = GetParam();
    tarvo::MCMC chain = seven_node_chain();
    chain.flip_nodes(c.nodes, c.target);
    EXPECT_EQ(chain.partition, c.expected_partition);
    EXPECT_EQ(chain.num_groups,
              *std::max_element(c.expected_partition.begin(), c.expected_partition.end()) + 1);
    expect_bookkeeping_matches_recount(chain);
    expect_terms_match_recomputation(chain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlipOutcome,
    testing::Values(
        FlipCase{"Ordinary", {3}, 2, {0, 1, 1, 2, 2, 2, 3}},
        FlipCase{"IntoSingletonGroup", {1}, 0, {0, 0, 1, 1, 2, 2, 3}},
        FlipCase{"Split", {2}, 4, {0, 1, 4, 1, 2, 2, 3}},
        FlipCase{"TwoNodes", {3, 1}, 2, {0, 2, 1, 2, 2, 2, 3}},
        FlipCase{"TwoNodesSplit", {1, 2}, 4, {0, 4, 4, 1, 2, 2, 3}},
        FlipCase{"LastLabelMergeNoExchange", {6}, 1, {0, 1, 1, 1, 2, 2, 1}},
        FlipCase{"InnerMergeLastGroupTakesLabel", {0}, 1, {1, 1, 1, 1, 2, 2, 0}},
        FlipCase{"InnerMergeIntoLastLabel", {0}, 3, {0, 1, 1, 1, 2, 2, 0}},
        FlipCase{"InnerMergeOwnLabelMeansLastGroup", {0}, 0, {0, 1, 1, 1, 2, 2, 0}},
        FlipCase{"WholeGroupMerge", {4, 5}, 1, {0, 1, 1, 1, 1, 1, 2}},
        FlipCase{"WholeGroupOwnLabel", {5, 4}, 2, {0, 1, 1, 1, 2, 2, 2}},
        FlipCase{"WholeGroupIntoFirst", {1, 2, 3}, 0, {0, 0, 0, 0, 2, 2, 1}}),
    tarvo_test::CaseName());

// Node 2 has edges of weight 2 and 1 into its own group {1, 3}, 1 to node 6
// (group 3) and a self-loop stored as 2: the new row holds exactly these, and
// its self-loop leaves the old diagonal.
TEST(NodeMoves, SplitRowHoldsTheMovedNodesEdges) {
    tarvo::MCMC chain = seven_node_chain();
    chain.flip_nodes({2}, 4);
    EXPECT_EQ(chain.num_groups, 5);
    EXPECT_EQ(chain.edge_counts[4], (std::vector<int>{0, 3, 0, 1, 2}));
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(chain.edge_counts[r][4], chain.edge_counts[4][r]);
    }
    EXPECT_EQ(chain.edge_counts_sum[4], chain.degrees[2]);
    EXPECT_EQ(chain.edge_counts[1][1], 0);
    EXPECT_EQ(chain.group_members[4], (std::vector<int>{2}));
}

// Nodes 1 and 2 share an edge of weight 2 and node 2 a self-loop stored as 2:
// in the target diagonal the edge counts from both ends, the loop once.
TEST(NodeMoves, NeighboursMovedTogetherCountTheirEdgeTwice) {
    tarvo::MCMC chain = seven_node_chain();
    chain.flip_nodes({1, 2}, 2);
    EXPECT_EQ(chain.edge_counts[2][2], 6 + 2 * 2 + 2);
    EXPECT_EQ(chain.edge_counts[1][1], 0);
}

struct MoveBack {
    int node;
    int target;
};

class MoveAndBack : public testing::TestWithParam<MoveBack> {};

TEST_P(MoveAndBack, RestoresEveryCountAndTerm) {
    const tarvo::MCMC before = seven_node_chain();
    tarvo::MCMC chain = before;
    const int node = GetParam().node;
    const int home = chain.partition[node];
    chain.flip_nodes({node}, GetParam().target);
    chain.flip_nodes({node}, home);
    EXPECT_EQ(chain.partition, before.partition);
    EXPECT_EQ(chain.num_groups, before.num_groups);
    EXPECT_EQ(chain.node_counts, before.node_counts);
    EXPECT_EQ(chain.edge_counts, before.edge_counts);
    EXPECT_EQ(chain.edge_counts_sum, before.edge_counts_sum);
    EXPECT_EQ(chain.node_counts_norm_2, before.node_counts_norm_2);
    expect_bookkeeping_matches_recount(chain);
    EXPECT_NEAR(chain.H_b, before.H_b, 1e-10);
    EXPECT_NEAR(chain.H_k, before.H_k, 1e-10);
    EXPECT_NEAR(chain.H_M, before.H_M, 1e-10);
    EXPECT_NEAR(chain.H_A_G_k_M_b, before.H_A_G_k_M_b, 1e-10);
    EXPECT_NEAR(chain.H_A_G_b, before.H_A_G_b, 1e-10);
    EXPECT_NEAR(chain.H_A_b, before.H_A_b, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveAndBack,
                         testing::Values(MoveBack{3, 2}, MoveBack{1, 0}, MoveBack{4, 3},
                                         MoveBack{2, 4}, MoveBack{5, 4}));

// A merge undone by a split leaves the node alone under the last label, and
// the group that took over its label keeps it: one exchange of labels away
// from the start.
TEST(NodeMoves, MergeAndSplitBackExchangeTwoLabels) {
    const tarvo::MCMC before = seven_node_chain();
    tarvo::MCMC chain = before;
    chain.flip_nodes({0}, 1);
    chain.flip_nodes({0}, chain.num_groups);
    EXPECT_EQ(chain.partition, (std::vector<int>{3, 1, 1, 1, 2, 2, 0}));
    chain.swap_groups(0, 3);
    EXPECT_EQ(chain.partition, before.partition);
    EXPECT_EQ(chain.node_counts, before.node_counts);
    EXPECT_EQ(chain.edge_counts, before.edge_counts);
    EXPECT_EQ(chain.edge_counts_sum, before.edge_counts_sum);
    EXPECT_NEAR(chain.H_A_b, before.H_A_b, 1e-10);
    expect_terms_match_recomputation(chain);
}

TEST(NodeMoves, SwapGroupsRelabelsOnly) {
    const tarvo::MCMC before = seven_node_chain();
    tarvo::MCMC chain = before;
    chain.swap_groups(1, 2);
    EXPECT_EQ(chain.partition, (std::vector<int>{0, 2, 2, 2, 1, 1, 3}));
    EXPECT_EQ(chain.node_counts, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(chain.edge_counts, (Matrix{{0, 0, 1, 1}, {0, 6, 1, 1}, {1, 1, 8, 1}, {1, 1, 1, 4}}));
    EXPECT_EQ(chain.edge_counts_sum, (std::vector<int>{2, 8, 11, 7}));
    EXPECT_EQ(chain.group_members[1], before.group_members[2]);
    EXPECT_EQ(chain.group_members[2], before.group_members[1]);
    EXPECT_EQ(chain.member_position, before.member_position);
    EXPECT_EQ(chain.node_counts_norm_2, before.node_counts_norm_2);
    EXPECT_EQ(chain.H_b, before.H_b);
    EXPECT_EQ(chain.H_k, before.H_k);
    EXPECT_EQ(chain.H_M, before.H_M);
    EXPECT_EQ(chain.H_A_G_k_M_b, before.H_A_G_k_M_b);
    EXPECT_EQ(chain.H_A_b, before.H_A_b);
    chain.check_state_bookkeeping(true);
}

}  // namespace
