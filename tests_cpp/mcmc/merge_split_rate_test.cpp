// The tuned weight of the merge-split moves: full while proposals are
// accepted often enough, in proportion below that, never below its floor, and
// unchanged until there are proposals to judge.
#include <gtest/gtest.h>

#include <cstdint>

#include "mcmc/chain_fixtures.h"
#include "mcmc/merge_split_rate.h"

namespace {

using tarvo::MergeSplitRate;

struct RateCase {
    const char* name;
    std::int64_t proposed_per_round;
    std::int64_t accepted_per_round;
    double expected_weight;
};

class MergeSplitRateRounds : public testing::TestWithParam<RateCase> {};

TEST_P(MergeSplitRateRounds, SettleAtTheWeightTheirAcceptanceWarrants) {
    const RateCase& c = GetParam();
    MergeSplitRate rate;
    std::int64_t proposed = 0;
    std::int64_t accepted = 0;
    for (int round = 0; round < 500; ++round) {
        proposed += c.proposed_per_round;
        accepted += c.accepted_per_round;
        rate.adapt(proposed, accepted);
    }
    EXPECT_NEAR(rate.weight(), c.expected_weight, 1e-9 * MergeSplitRate::kDefaultWeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSplitRateRounds,
    testing::Values(
        RateCase{"never_proposed", 0, 0, MergeSplitRate::kDefaultWeight},
        RateCase{"often_accepted", 10, 5, MergeSplitRate::kDefaultWeight},
        RateCase{"at_the_useful_rate", 10, 1, MergeSplitRate::kDefaultWeight},
        RateCase{"half_the_useful_rate", 20, 1, 0.5 * MergeSplitRate::kDefaultWeight},
        RateCase{"never_accepted", 10, 0,
                 MergeSplitRate::kLeastShare * MergeSplitRate::kDefaultWeight}),
    tarvo_test::CaseName());

// A chain that tunes its rate where splits are hardly ever accepted (a random
// graph at one group) makes fewer merge-split proposals per sweep afterwards;
// one that never tunes keeps the default weight.
TEST(MergeSplitRate, ChainTunesDownWhereNothingIsAccepted) {
    tarvo_test::ChainOptions options;
    options.variation_in = 0.5;
    options.variation_out = 0.5;
    options.degree_correction = 0.5;
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::random_graph(200, 0.05, 1, 0.0, 3),
                                               std::vector<int>(200, 0), options);
    chain.merge_split = true;
    for (int sweep = 0; sweep < 100; ++sweep) {
        chain.MCMC_sweep(1.0);
    }
    EXPECT_EQ(chain.merge_split_rate.weight(), MergeSplitRate::kDefaultWeight);
    ASSERT_GT(chain.merge_split_splits_proposed, 100);
    ASSERT_EQ(chain.num_groups, 1);
    for (int sweep = 0; sweep < 100; ++sweep) {
        chain.MCMC_sweep(1.0);
        chain.adapt_merge_split_rate();
    }
    EXPECT_LE(chain.merge_split_splits_accepted, 2);
    EXPECT_LT(chain.merge_split_rate.weight(), 0.1 * MergeSplitRate::kDefaultWeight);
}

}  // namespace
