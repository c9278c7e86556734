#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::expect_bookkeeping_matches_recount;
using tarvo_test::expect_terms_match_recomputation;

// A random call that flip_nodes accepts: some or all members of one group go
// to another group, or some (not all) of them to a new group. A whole group
// may also name its own label, which means the group that takes that label
// over, as long as it is not the last label.
struct Flip {
    std::vector<int> nodes;
    int target;
};

Flip random_flip(const tarvo::MCMC& chain, std::mt19937& gen) {
    const int b = chain.num_groups;
    for (;;) {
        const int r = static_cast<int>(gen() % static_cast<std::uint32_t>(b));
        std::vector<int> members = chain.group_members[r];
        const int n_r = static_cast<int>(members.size());
        // Mostly single nodes, as in sampling, with some larger sets.
        const int m = gen() % 3 != 0 ? 1 : 1 + static_cast<int>(gen() % static_cast<std::uint32_t>(n_r));
        std::shuffle(members.begin(), members.end(), gen);
        members.resize(m);
        std::vector<int> targets;
        if (m < n_r) {
            for (int t = 0; t <= b; ++t) {
                if (t != r) {
                    targets.push_back(t);
                }
            }
        } else {
            for (int t = 0; t < b; ++t) {
                if (t != r || r < b - 1) {
                    targets.push_back(t);
                }
            }
        }
        if (targets.empty()) {
            continue;  // the only group cannot go anywhere as a whole
        }
        return {members, targets[gen() % targets.size()]};
    }
}

struct Regime {
    const char* name;
    double degree_correction;  // 0 takes the no-correction form of H_k
    double variation;          // 0 Poisson, 1 the smallest concentration
};

class IncrementalTerms : public testing::TestWithParam<Regime> {};

// After every call the four incrementally updated terms and the two sums agree
// with a recomputation from scratch, and the bookkeeping with a recount.
TEST_P(IncrementalTerms, FollowEveryFlip) {
    const Regime& regime = GetParam();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("graph seed " + std::to_string(seed));
        const int n = 8 + 3 * static_cast<int>(seed);
        const int groups = 1 + static_cast<int>(seed % 4);
        tarvo_test::ChainOptions options;
        options.assortative = seed % 2 == 0;
        options.degree_correction = regime.degree_correction;
        options.variation_in = regime.variation;
        options.variation_out = regime.variation;
        tarvo::MCMC chain = tarvo_test::make_chain(
            tarvo_test::random_graph(n, 0.35, 3, 0.3, seed), tarvo_test::random_partition(n, groups, seed),
            options);
        std::mt19937 gen(seed);
        for (int call = 0; call < 120; ++call) {
            const Flip flip = random_flip(chain, gen);
            chain.flip_nodes(flip.nodes, flip.target);
            SCOPED_TRACE("call " + std::to_string(call));
            expect_terms_match_recomputation(chain);
            expect_bookkeeping_matches_recount(chain);
            if (!options.assortative && chain.num_groups > 1) {
                EXPECT_EQ(chain.density_out, chain.density_in);
            }
            if (HasFailure()) {
                return;
            }
        }
        chain.check_state_bookkeeping(true);
        EXPECT_GT(chain.time_H_k + chain.time_H_M + chain.time_H_A_G_k_M_b, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Regimes, IncrementalTerms,
    testing::Values(Regime{"NoCorrectionPoisson", 0.0, 0.0}, Regime{"NoCorrectionNegBinom", 0.0, 0.5},
                    Regime{"NoCorrectionFlat", 0.0, 1.0}, Regime{"AboveSwitchNegBinom", 1e-5, 0.5},
                    Regime{"CorrectedPoisson", 0.3, 0.0},
                    Regime{"CorrectedNegBinom", 0.3, 0.5}, Regime{"CorrectedFlat", 0.3, 1.0}),
    tarvo_test::CaseName());

// Without a separate between-group density, the split out of a single group
// brings density_out to density_in before the new pair share is added.
TEST(IncrementalTerms, SplitFromOneGroupEqualizesDensities) {
    tarvo_test::ChainOptions options;
    options.assortative = false;
    options.density_in = 0.3;
    options.density_out = 0.7;
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::path_graph(5), {0, 0, 0, 0, 0}, options);
    ASSERT_EQ(chain.density_out, 0.7);
    chain.flip_nodes({2}, 1);
    EXPECT_EQ(chain.density_out, 0.3);
    expect_terms_match_recomputation(chain);
}

}  // namespace

namespace {

// Parameters at the ends of their ranges with very heavy edges: a variation of
// 1 (concentration 0, raised to the floor) against block counts of tens of
// thousands lost the concentration in the coefficient's arguments and made a
// share infinite, so the incremental H_M became inf - inf = NaN.
struct Extreme {
    const char* name;
    double variation_in;
    double variation_out;
    double degree_correction;
    int heavy_weight;
};

class TermsAtExtremes : public testing::TestWithParam<Extreme> {};

TEST_P(TermsAtExtremes, StayFiniteAndFollowEveryFlipAndSweep) {
    const Extreme& extreme = GetParam();
    const int n = 12;
    tarvo_test::Graph graph = tarvo_test::random_graph(n, 0.35, 3, 0.2, 5);
    tarvo_test::add_edge(graph, 0, 1, extreme.heavy_weight);  // inside or between groups
    tarvo_test::add_edge(graph, 2, 3, extreme.heavy_weight);
    tarvo_test::add_edge(graph, 4, 4, extreme.heavy_weight);
    tarvo_test::ChainOptions options;
    options.variation_in = extreme.variation_in;
    options.variation_out = extreme.variation_out;
    options.degree_correction = extreme.degree_correction;
    tarvo::MCMC chain =
        tarvo_test::make_chain(graph, tarvo_test::random_partition(n, 3, 5), options);
    std::mt19937 gen(5);
    for (int call = 0; call < 120; ++call) {
        const Flip flip = random_flip(chain, gen);
        chain.flip_nodes(flip.nodes, flip.target);
        SCOPED_TRACE("call " + std::to_string(call));
        for (const double term : {chain.H_b, chain.H_k, chain.H_M, chain.H_A_G_k_M_b, chain.H_A_b}) {
            ASSERT_TRUE(std::isfinite(term));
        }
        expect_terms_match_recomputation(chain);
        if (HasFailure()) {
            return;
        }
    }
    // Sweeps end with the strict check, which ends the process on a mismatch.
    for (int sweep = 0; sweep < 5; ++sweep) {
        chain.MCMC_sweep(1.0);
    }
    EXPECT_TRUE(std::isfinite(chain.H_A_b));
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, TermsAtExtremes,
    testing::Values(Extreme{"FlatWithinHeavy", 1.0, 0.5, 0.3, 21047},
                    Extreme{"FlatBetweenHeavy", 0.5, 1.0, 0.3, 21047},
                    Extreme{"FlatBothHuge", 1.0, 1.0, 0.3, 1000000},
                    Extreme{"NearlyFlatHeavy", 1.0 - 1e-9, 1.0 - 1e-9, 0.3, 21047},
                    Extreme{"PoissonHeavy", 0.0, 0.0, 0.3, 21047},
                    Extreme{"NoCorrectionHeavy", 0.5, 0.5, 0.0, 21047},
                    Extreme{"NearlyFullCorrectionHeavy", 0.5, 0.5, 1.0 - 1e-9, 21047}),
    tarvo_test::CaseName());

// A chain that does not time its updates reads no clock for them: its
// timers stay 0, and its terms keep the same bits as a timed chain's.
TEST(IncrementalTerms, UntimedUpdatesLeaveTheTimersAndTheTermsAlone) {
    const tarvo_test::ChainOptions options;
    const auto graph = tarvo_test::random_graph(14, 0.35, 3, 0.3, 3);
    tarvo::MCMC timed = tarvo_test::make_chain(graph, tarvo_test::random_partition(14, 3, 3), options);
    tarvo::MCMC untimed = timed;
    untimed.time_updates = false;
    std::mt19937 gen(3);
    for (int call = 0; call < 60; ++call) {
        const Flip flip = random_flip(timed, gen);
        timed.flip_nodes(flip.nodes, flip.target);
        untimed.flip_nodes(flip.nodes, flip.target);
    }
    EXPECT_GT(timed.time_H_k + timed.time_H_M + timed.time_H_A_G_k_M_b, 0.0);
    EXPECT_EQ(untimed.time_H_k, 0.0);
    EXPECT_EQ(untimed.time_H_M, 0.0);
    EXPECT_EQ(untimed.time_H_A_G_k_M_b, 0.0);
    EXPECT_EQ(untimed.H_A_b, timed.H_A_b);
    EXPECT_EQ(untimed.H_A_G_b, timed.H_A_G_b);
    EXPECT_EQ(untimed.partition, timed.partition);
}

}  // namespace
