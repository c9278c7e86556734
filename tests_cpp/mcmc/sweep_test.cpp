#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::ChainOptions;
using tarvo_test::expect_same_state;

struct WeightCase {
    const char* name;
    tarvo_test::Graph graph;
    std::vector<int> partition;
    bool only_density_in;
    double single_site_weight;
    double parameter_weight;
};

class MoveWeights : public testing::TestWithParam<WeightCase> {};

// N for node proposals and sqrt(N) per free parameter, replaced at each sweep.
TEST_P(MoveWeights, SetBySweep) {
    const WeightCase& c = GetParam();
    ChainOptions options;
    if (c.only_density_in) {
        options.assortative = false;
        options.variation_in_fixed = true;
        options.variation_out_fixed = true;
        options.degree_correction_fixed = true;
    }
    tarvo::MCMC chain = tarvo_test::make_chain(c.graph, c.partition, options);
    chain.move_kinds.push_back({"stale", 1.0, &tarvo::MCMC::propose_single_site_move,
                                &tarvo::MCMC::time_single_site_proposals});
    chain.MCMC_sweep(0.25);
    EXPECT_EQ(chain.beta, 0.25);
    ASSERT_EQ(chain.move_kinds.size(), 2u);
    // The order of the rows decides which kind a uniform draw selects.
    EXPECT_STREQ(chain.move_kinds[0].name, "parameter_move");
    EXPECT_EQ(chain.move_kinds[0].weight, c.parameter_weight);
    EXPECT_STREQ(chain.move_kinds[1].name, "single_site_move");
    EXPECT_EQ(chain.move_kinds[1].weight, c.single_site_weight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveWeights,
    testing::Values(WeightCase{"PathAllFree", tarvo_test::path_graph(4), {0, 0, 1, 1}, false, 4.0, 10.0},
                    WeightCase{"PathOnlyDensity", tarvo_test::path_graph(4), {0, 0, 1, 1}, true, 4.0, 2.0},
                    WeightCase{"SingleNode", tarvo_test::Graph(1), {0}, false, 1.0, 5.0}),
    tarvo_test::CaseName());

tarvo::MCMC planted_chain(int seed) {
    return tarvo_test::three_group_chain(tarvo_test::random_partition(15, 3, 21), true, seed);
}

tarvo::MCMC swept(int seed, int sweeps) {
    tarvo::MCMC chain = planted_chain(seed);
    for (int s = 0; s < sweeps; ++s) {
        chain.MCMC_sweep(1.0);
    }
    return chain;
}

// A sweep is N proposals chosen by weight followed by the strict check: the
// same calls made one by one leave an identical chain and generator.
TEST(Sweep, IsNProposalsThenStrictCheck) {
    tarvo::MCMC chain = planted_chain(3);
    for (int s = 0; s < 4; ++s) {
        tarvo::MCMC by_hand = chain;
        chain.MCMC_sweep(0.8);
        by_hand.beta = 0.8;
        by_hand.move_kinds = chain.move_kinds;
        for (int i = 0; i < by_hand.num_nodes; ++i) {
            by_hand.propose_move();
        }
        by_hand.check_state_bookkeeping(true);
        expect_same_state(chain, by_hand);
        EXPECT_EQ(chain.rng, by_hand.rng);
    }
    EXPECT_GT(chain.time_single_site_proposals, 0.0);
    EXPECT_GT(chain.time_parameter_proposals, 0.0);
    EXPECT_EQ(chain.time_merge_proposals, 0.0);
    EXPECT_EQ(chain.time_split_proposals, 0.0);
}

TEST(Sweep, ProposeMoveBeforeAnySweepDoesNothing) {
    const tarvo::MCMC fresh = planted_chain(3);
    tarvo::MCMC chain = fresh;
    for (int i = 0; i < 20; ++i) {
        chain.propose_move();
    }
    expect_same_state(chain, fresh);
    EXPECT_EQ(chain.time_single_site_proposals, 0.0);
    EXPECT_EQ(chain.time_parameter_proposals, 0.0);
}

TEST(Sweep, SameSeedSameChain) {
    const tarvo::MCMC a = swept(7, 15);
    const tarvo::MCMC b = swept(7, 15);
    expect_same_state(a, b);
    EXPECT_EQ(a.rng, b.rng);
}

TEST(Sweep, DifferentSeedsDiverge) {
    const tarvo::MCMC a = swept(7, 15);
    const tarvo::MCMC b = swept(8, 15);
    EXPECT_NE(a.rng, b.rng);
    EXPECT_TRUE(a.partition != b.partition || a.density_in != b.density_in ||
                a.degree_correction != b.degree_correction);
}

// Chains swept side by side on their own threads draw the same streams as
// chains swept one after the other.
TEST(Sweep, ThreadsDoNotShareStreams) {
    const int seeds[] = {7, 8};
    std::vector<tarvo::MCMC> threaded;
    threaded.reserve(2);
    for (const int seed : seeds) {
        threaded.push_back(planted_chain(seed));
    }
    std::vector<std::thread> workers;
    for (tarvo::MCMC& chain : threaded) {
        workers.emplace_back([&chain] {
            for (int s = 0; s < 15; ++s) {
                chain.MCMC_sweep(1.0);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("seed " + std::to_string(seeds[k]));
        const tarvo::MCMC sequential = swept(seeds[k], 15);
        expect_same_state(threaded[k], sequential);
        EXPECT_EQ(threaded[k].rng, sequential.rng);
    }
}

}  // namespace
