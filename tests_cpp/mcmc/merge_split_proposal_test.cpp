#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/enumerated_posterior.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::ChainOptions;

using tarvo_test::ThreeGroupCase;

// Each case with every split built by the restricted Gibbs sweeps (size 0),
// every one by sequential allocation (1: every group holds more than one
// node) and those of groups of more than 3 nodes by sequential allocation.
class MergeSplitBookkeeping
    : public testing::TestWithParam<std::tuple<ThreeGroupCase, int>> {};

std::string split_kind(int sequential_split_size) {
    return "SequentialAbove" + std::to_string(sequential_split_size);
}

// Every merge-split proposal, accepted or not, leaves the bookkeeping equal to
// a recount and the terms equal to their evaluation from scratch (a merge
// whose sequential scoring stops early included).
TEST_P(MergeSplitBookkeeping, MatchesRecountAfterEveryProposal) {
    const auto& [c, sequential_split_size] = GetParam();
    tarvo::MCMC chain = tarvo_test::three_group_chain(c.start, c.assortative);
    chain.beta = c.beta;
    chain.sequential_split_size = sequential_split_size;
    for (int k = 0; k < 300; ++k) {
        SCOPED_TRACE("proposal " + std::to_string(k));
        chain.propose_merge_split_move();
        tarvo_test::expect_bookkeeping_matches_recount(chain);
        tarvo_test::expect_terms_match_recomputation(chain);
        if (!c.assortative && chain.num_groups > 1) {
            EXPECT_EQ(chain.density_out, chain.density_in);
        }
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(chain.merge_split_merges_accepted, 0);
    EXPECT_GT(chain.merge_split_splits_accepted, 0);
    EXPECT_LE(chain.merge_split_merges_accepted, chain.merge_split_merges_proposed);
    EXPECT_LE(chain.merge_split_splits_accepted, chain.merge_split_splits_proposed);
    EXPECT_LT(chain.merge_split_merges_accepted + chain.merge_split_splits_accepted,
              chain.merge_split_merges_proposed + chain.merge_split_splits_proposed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSplitBookkeeping,
    testing::Combine(
        testing::Values(
            ThreeGroupCase{"OneGroup", std::vector<int>(15, 0), true, 1.0},
            ThreeGroupCase{"Singletons", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, true,
                           1.0},
            ThreeGroupCase{"RandomNotAssortative", tarvo_test::random_partition(15, 4, 5), false,
                           1.0},
            ThreeGroupCase{"RandomHot", tarvo_test::random_partition(15, 4, 6), true, 0.2}),
        testing::Values(0, 1, 3)),
    [](const testing::TestParamInfo<std::tuple<ThreeGroupCase, int>>& p) {
        return std::string(std::get<0>(p.param).name) + split_kind(std::get<1>(p.param));
    });

// The move joins a sweep only when asked for and the number of groups is free;
// without it the table is exactly the two kinds of every chain.
TEST(MergeSplit, JoinsTheSweepOnlyWhenEnabledWithFreeGroups) {
    struct Setting {
        bool merge_split;
        bool num_groups_fixed;
        std::size_t rows;
    };
    for (const Setting s : {Setting{false, false, 2}, Setting{true, false, 3},
                            Setting{true, true, 2}}) {
        ChainOptions options;
        options.num_groups_fixed = s.num_groups_fixed;
        tarvo::MCMC chain = tarvo_test::path_chain(options);
        chain.merge_split = s.merge_split;
        chain.MCMC_sweep(1.0);
        ASSERT_EQ(chain.move_kinds.size(), s.rows);
        if (s.rows == 3) {
            EXPECT_EQ(chain.move_kinds[2].kind, &tarvo::kMergeSplitMove);
            EXPECT_EQ(chain.move_kinds[2].weight, 10.0);
        }
    }
}

// With the number of groups fixed a direct call changes nothing and draws
// nothing.
TEST(MergeSplit, NumGroupsFixedProposesNothing) {
    ChainOptions options;
    options.num_groups_fixed = true;
    const tarvo::MCMC fresh = tarvo_test::path_chain(options);
    tarvo::MCMC chain = fresh;
    chain.beta = 1.0;
    for (int k = 0; k < 20; ++k) {
        chain.propose_merge_split_move();
    }
    tarvo_test::expect_same_state(chain, fresh);
    EXPECT_EQ(chain.rng, fresh.rng);
    EXPECT_EQ(chain.merge_split_merges_proposed + chain.merge_split_splits_proposed, 0);
}

// Stationary distribution of the merge-split move on its own, with the
// density moves that integrate the density out (enumerated_posterior.h). The
// Python test checks the full sweep; this one leaves out the single-site
// moves, which would otherwise mask a wrong ratio.
class MergeSplitStationary : public testing::TestWithParam<std::tuple<double, int>> {};

using tarvo_test::posterior;
using tarvo_test::total_variation;

TEST_P(MergeSplitStationary, VisitsPartitionsInProportionToTheTarget) {
    const auto [beta, sequential_split_size] = GetParam();
    tarvo::MCMC chain = tarvo_test::poisson_chain({0, 0, 0, 0, 0}, -1.0, 11);
    chain.beta = beta;
    chain.sequential_split_size = sequential_split_size;
    // Merge-split and density moves only, one density move per merge-split.
    chain.move_kinds = {{&tarvo::kParameterMove, 1.0}, {&tarvo::kMergeSplitMove, 1.0}};
    const long samples = 15000;
    const std::map<std::vector<int>, long> counts = tarvo_test::visited_partitions(chain, samples);
    const double distance = total_variation(counts, samples, posterior(beta, true));
    const double distance_to_wrong = total_variation(counts, samples, posterior(beta, false));
    EXPECT_LT(distance, 0.04);
    // Power: a target without the partition prior is far off.
    EXPECT_GT(distance_to_wrong, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Betas, MergeSplitStationary,
                         testing::Combine(testing::Values(1.0, 0.4), testing::Values(0, 1, 3)),
                         [](const testing::TestParamInfo<std::tuple<double, int>>& p) {
                             return std::string(std::get<0>(p.param) == 1.0 ? "BetaOne"
                                                                            : "BetaPoint4") +
                                    split_kind(std::get<1>(p.param));
                         });

}  // namespace
