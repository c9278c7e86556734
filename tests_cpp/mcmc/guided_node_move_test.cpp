#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/enumerated_posterior.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::ThreeGroupCase;

class GuidedNodeMoveBookkeeping : public testing::TestWithParam<ThreeGroupCase> {};

// Every guided move, accepted or not, leaves the bookkeeping equal to a
// recount and the terms equal to their evaluation from scratch, and never
// changes the number of groups.
TEST_P(GuidedNodeMoveBookkeeping, MatchesRecountAndKeepsTheGroups) {
    const ThreeGroupCase& c = GetParam();
    tarvo::MCMC chain = tarvo_test::three_group_chain(c.start, c.assortative);
    chain.beta = c.beta;
    const int groups = chain.num_groups;
    int accepted = 0;
    for (int k = 0; k < 300; ++k) {
        SCOPED_TRACE("proposal " + std::to_string(k));
        accepted += chain.propose_guided_node_move() ? 1 : 0;
        tarvo_test::expect_bookkeeping_matches_recount(chain);
        tarvo_test::expect_terms_match_recomputation(chain);
        EXPECT_EQ(chain.num_groups, groups);
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, chain.guided_moves_scored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuidedNodeMoveBookkeeping,
    testing::Values(
        ThreeGroupCase{"TwoGroups", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, true, 1.0},
        ThreeGroupCase{"RandomNotAssortative", tarvo_test::random_partition(15, 4, 5), false, 1.0},
        ThreeGroupCase{"RandomHot", tarvo_test::random_partition(15, 6, 6), true, 0.2}),
    tarvo_test::CaseName());

// The move joins a sweep only when asked for, three times as often as
// single-site moves, and a chain in one group or of singletons has nothing to
// move.
TEST(GuidedNodeMove, JoinsTheSweepWhenEnabled) {
    for (const bool guided : {false, true}) {
        tarvo::MCMC chain = tarvo_test::path_chain();
        chain.guided_moves = guided;
        chain.MCMC_sweep(1.0);
        ASSERT_EQ(chain.move_kinds.size(), guided ? 3U : 2U);
        if (guided) {
            EXPECT_EQ(chain.move_kinds[2].kind, &tarvo::kGuidedNodeMove);
            EXPECT_EQ(chain.move_kinds[2].weight, 3.0 * chain.move_kinds[1].weight);
        }
    }
    for (const std::vector<int>& start : {std::vector<int>(5, 0), std::vector<int>{0, 1, 2, 3, 4}}) {
        const tarvo::MCMC fresh = tarvo_test::poisson_chain(start, 1.0, 3);
        tarvo::MCMC chain = fresh;
        chain.beta = 1.0;
        for (int k = 0; k < 50; ++k) {
            chain.propose_guided_node_move();
        }
        EXPECT_EQ(chain.partition, fresh.partition);
        EXPECT_EQ(chain.guided_moves_scored, 0);
    }
}

// Stationary distribution of the guided move on its own, with the density
// moves that integrate the density out (enumerated_posterior.h). The move
// keeps the number of groups, so the chain visits the partitions with as many
// groups as its start, in proportion to the target restricted to them.
struct StationaryCase {
    const char* name;
    std::vector<int> start;
    double beta;
};

class GuidedNodeMoveStationary : public testing::TestWithParam<StationaryCase> {};

TEST_P(GuidedNodeMoveStationary, VisitsPartitionsInProportionToTheTarget) {
    const StationaryCase& c = GetParam();
    tarvo::MCMC chain = tarvo_test::poisson_chain(c.start, -1.0, 17);
    chain.beta = c.beta;
    chain.move_kinds = {{&tarvo::kParameterMove, 1.0}, {&tarvo::kGuidedNodeMove, 2.0}};
    const long samples = 15000;
    const std::map<std::vector<int>, long> counts = tarvo_test::visited_partitions(chain, samples);
    const int groups = chain.num_groups;
    const auto target = tarvo_test::posterior(c.beta, true, groups);
    const auto wrong = tarvo_test::posterior(c.beta, false, groups);
    EXPECT_EQ(counts.size(), target.size());
    EXPECT_LT(tarvo_test::total_variation(counts, samples, target), 0.03);
    // Power: a target without the partition prior is far off.
    EXPECT_GT(tarvo_test::total_variation(counts, samples, wrong), 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuidedNodeMoveStationary,
    testing::Values(StationaryCase{"TwoGroups", {0, 0, 0, 0, 1}, 1.0},
                    StationaryCase{"ThreeGroups", {0, 0, 1, 1, 2}, 1.0},
                    StationaryCase{"TwoGroupsHot", {0, 1, 1, 1, 1}, 0.4}),
    tarvo_test::CaseName());

}  // namespace
