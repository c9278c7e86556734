#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::canonical;
using tarvo_test::ChainOptions;

// Probability that one proposal from the current state changes the
// partition when every proposal is accepted. A group is drawn uniformly,
// then a member. A lone member merges unless u1 <= (B-1)/N; a member with
// company splits off when u1 <= B/N and otherwise moves to a uniformly drawn
// label, which is its own with probability 1/B.
double change_probability(const tarvo::MCMC& chain) {
    const double n = chain.num_nodes;
    const double b = chain.num_groups;
    double p = 0.0;
    for (const int size : chain.node_counts) {
        if (size == 1) {
            p += (chain.num_groups_fixed || b == 1) ? 0.0 : 1.0 - (b - 1.0) / n;
        } else {
            p += (chain.num_groups_fixed ? 0.0 : b / n) + (1.0 - b / n) * (b - 1.0) / b;
        }
    }
    return p / b;
}

class BetaZero : public testing::TestWithParam<bool> {};

// At beta = 0 every proposal is accepted, so the partition changes exactly as
// often as a change is proposed; a rejection would show as a shortfall.
TEST_P(BetaZero, AcceptsEveryProposal) {
    const int n = 12;
    ChainOptions options;
    options.num_groups_fixed = GetParam();
    options.degree_correction = 0.3;
    options.seed = 17;
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::random_graph(n, 0.3, 2, 0.2, 4),
                                               tarvo_test::random_partition(n, 4, 4), options);
    chain.beta = 0.0;
    double expected = 0.0;
    double variance = 0.0;
    int changes = 0;
    for (int call = 0; call < 3000; ++call) {
        const double p = change_probability(chain);
        expected += p;
        variance += p * (1.0 - p);
        const std::vector<int> before = canonical(chain.partition);
        chain.propose_single_site_move();
        changes += canonical(chain.partition) != before ? 1 : 0;
        if (options.num_groups_fixed) {
            ASSERT_EQ(chain.num_groups, 4);
        }
    }
    EXPECT_NEAR(changes, expected, 5.0 * std::sqrt(variance));
    chain.check_state_bookkeeping(true);
}

INSTANTIATE_TEST_SUITE_P(NumGroups, BetaZero, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Fixed" : "Free");
                         });

// At a large beta a proposal that raises H_A_G_b is undone, so the term never
// climbs, while downhill proposals are still taken.
TEST(SingleSiteProposal, LargeBetaNeverClimbs) {
    const std::vector<int> planted = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
    ChainOptions options;
    options.seed = 5;
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::planted_graph(planted, 0.8, 0.1, 2, 0.2, 8),
                                               tarvo_test::random_partition(12, 5, 8), options);
    chain.beta = 1e9;
    int descents = 0;
    for (int call = 0; call < 2000; ++call) {
        const double before = chain.H_A_G_b;
        const std::vector<int> partition_before = canonical(chain.partition);
        chain.propose_single_site_move();
        ASSERT_LE(chain.H_A_G_b, before + 1e-9) << "call " << call;
        descents += canonical(chain.partition) != partition_before ? 1 : 0;
    }
    EXPECT_GT(descents, 0);
    tarvo_test::expect_terms_match_recomputation(chain);
    chain.check_state_bookkeeping(true);
}

struct ExtremeStart {
    const char* name;
    std::vector<int> partition;
    std::vector<int> changed_counts;  // node_counts after the only possible change
};

class ExtremeStarts : public testing::TestWithParam<ExtremeStart> {};

// From every node alone only a merge can happen, from one group only a split;
// either with probability 1/N per call.
TEST_P(ExtremeStarts, OneCallChangesAtRateOneOverN) {
    const ExtremeStart& c = GetParam();
    const int n = static_cast<int>(c.partition.size());
    const tarvo::MCMC start = tarvo_test::make_chain(tarvo_test::random_graph(n, 0.5, 2, 0.2, 3), c.partition);
    const int trials = 4000;
    int changes = 0;
    for (int trial = 0; trial < trials; ++trial) {
        tarvo::MCMC chain = start;
        chain.rng.seed(static_cast<std::uint32_t>(trial));
        chain.propose_single_site_move();
        if (chain.partition == start.partition) {
            continue;
        }
        ++changes;
        std::vector<int> counts = chain.node_counts;
        std::sort(counts.begin(), counts.end());
        ASSERT_EQ(counts, c.changed_counts) << "trial " << trial;
    }
    const double p = 1.0 / n;
    EXPECT_NEAR(changes, trials * p, 5.0 * std::sqrt(trials * p * (1.0 - p)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtremeStarts,
                         testing::Values(ExtremeStart{"AllAlone", {0, 1, 2, 3, 4}, {1, 1, 1, 2}},
                                         ExtremeStart{"OneGroup", {0, 0, 0, 0, 0}, {1, 4}}),
                         tarvo_test::CaseName());

class MergeTargets : public testing::TestWithParam<int> {};

// A lone node merges into each of the other B - 1 groups equally often,
// whether its own label is the first or the last: the target is read after
// its group has given up its label.
TEST_P(MergeTargets, UniformOverOtherGroups) {
    const int lone_label = GetParam();
    // Node 0 alone, the others in groups {1, 2}, {3, 4} and {5, 6, 7}.
    const std::vector<int> partition =
        lone_label == 0 ? std::vector<int>{0, 1, 1, 2, 2, 3, 3, 3} : std::vector<int>{3, 0, 0, 1, 1, 2, 2, 2};
    const int b = 4;
    const tarvo::MCMC start = tarvo_test::make_chain(tarvo_test::random_graph(8, 0.5, 2, 0.2, 7), partition);
    std::vector<int> joined(8, 0);  // by the smallest member of the group joined
    int merges = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        tarvo::MCMC chain = start;
        chain.rng.seed(static_cast<std::uint32_t>(trial));
        chain.propose_single_site_move();
        if (chain.num_groups != b - 1) {  // not a merge
            continue;
        }
        ++merges;
        const int label = chain.partition[0];
        for (int i = 1; i < 8; ++i) {
            if (chain.partition[i] == label) {
                ++joined[i];
                break;
            }
        }
    }
    const double share = merges / (b - 1.0);
    const double sd = std::sqrt(merges * (1.0 / (b - 1)) * (1.0 - 1.0 / (b - 1)));
    int groups_joined = 0;
    for (const int first_member : {1, 3, 5}) {
        EXPECT_NEAR(joined[first_member], share, 5.0 * sd) << "group of node " << first_member;
        groups_joined += joined[first_member];
    }
    EXPECT_EQ(groups_joined, merges);
    EXPECT_GT(merges, 500);
}

INSTANTIATE_TEST_SUITE_P(LoneLabel, MergeTargets, testing::Values(0, 3),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(p.param == 0 ? "First" : "Last");
                         });

struct FixedStart {
    const char* name;
    std::vector<int> partition;
    bool partition_frozen;  // no proposal can change it
};

class FixedNumberOfGroups : public testing::TestWithParam<FixedStart> {};

TEST_P(FixedNumberOfGroups, HoldsOverManySweeps) {
    const FixedStart& c = GetParam();
    const std::vector<int> planted = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    ChainOptions options;
    options.num_groups_fixed = true;
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::planted_graph(planted, 0.7, 0.2, 2, 0.2, 6),
                                               c.partition, options);
    const int groups = chain.num_groups;
    for (int sweep = 0; sweep < 30; ++sweep) {
        chain.MCMC_sweep(sweep % 2 == 0 ? 0.0 : 1.0);
        ASSERT_EQ(chain.num_groups, groups) << "sweep " << sweep;
        if (c.partition_frozen) {
            ASSERT_EQ(chain.partition, c.partition) << "sweep " << sweep;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedNumberOfGroups,
    testing::Values(FixedStart{"AllAlone", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
                    FixedStart{"OneGroup", {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
                    FixedStart{"ThreeGroups", {0, 1, 2, 0, 1, 2, 0, 1, 2}, false}),
    tarvo_test::CaseName());

struct ReplayCase {
    const char* name;
    tarvo_test::Graph graph;
    int groups;
    bool num_groups_fixed;
    bool assortative;
    double beta;
    bool guided_moves;
};

class ReplayedUndo : public testing::TestWithParam<ReplayCase> {};

// The undo of a rejected move takes off what the move added instead of
// evaluating its shares: a chain that evaluates them (the reference) keeps
// the same bits in every term, parameter and count, proposal after proposal,
// through accepted and rejected moves, splits, merges, guided moves and
// parameter steps.
TEST_P(ReplayedUndo, SameStateAsEvaluatingTheUndo) {
    const ReplayCase& c = GetParam();
    const int n = static_cast<int>(c.graph.size());
    ChainOptions options;
    options.num_groups_fixed = c.num_groups_fixed;
    options.assortative = c.assortative;
    options.variation_in = 0.4;
    options.variation_out = 0.6;
    options.degree_correction = 0.5;
    options.seed = 7;
    const std::vector<int> start = tarvo_test::random_partition(n, c.groups, 3);
    tarvo::MCMC replaying = tarvo_test::make_chain(c.graph, start, options);
    tarvo::MCMC reference = tarvo_test::make_chain(c.graph, start, options);
    reference.replay_rejected_moves = false;
    replaying.guided_moves = c.guided_moves;
    reference.guided_moves = c.guided_moves;
    // The end-of-sweep check stores recomputed terms, which would hide a
    // difference in the incremental ones: compare after every proposal.
    replaying.MCMC_sweep(c.beta);  // sets the sweep's move kinds
    reference.MCMC_sweep(c.beta);
    for (int proposal = 0; proposal < 20 * n; ++proposal) {
        replaying.propose_move();
        reference.propose_move();
        SCOPED_TRACE("proposal " + std::to_string(proposal));
        tarvo_test::expect_same_state(replaying, reference);
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, ReplayedUndo,
    testing::Values(
        ReplayCase{"WholeWeightsWithSelfLoops", tarvo_test::random_graph(40, 0.15, 3, 0.3, 21), 5,
                   false, true, 1.0, false},
        ReplayCase{"HeavyWeights", tarvo_test::random_graph(40, 0.2, 60, 0.3, 22), 5, false, true,
                   1.0, false},
        ReplayCase{"FixedGroupsOneDensity", tarvo_test::random_graph(40, 0.15, 2, 0.2, 23), 4,
                   true, false, 1.0, false},
        ReplayCase{"ManyGroupsWarm", tarvo_test::random_graph(150, 0.05, 2, 0.1, 24), 80, false,
                   true, 0.3, false},
        ReplayCase{"GuidedMoves", tarvo_test::random_graph(60, 0.1, 2, 0.1, 25), 6, false, true,
                   1.0, true}),
    tarvo_test::CaseName());

}  // namespace
