/*
 * Checks what a sweep does to a chain: which kinds of move it draws from and with what weights,
 * how the proposals are counted, and that the outcome follows from the seed. MCMC_sweep sets the
 * rows of move_kinds and propose_move draws one of them, so a test that steps a chain by hand
 * first needs rows from a sweep. Chains are mostly compared by state and by generator; equal
 * generators show that the same stream was consumed, not just that the results happen to agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::ChainOptions;
using tarvo_test::expect_same_state;

// One chain and the weights its two rows must have after a sweep. On the path of 4 nodes a free
// parameter adds sqrt(4) = 2, so five of them give 10 and a single one gives 2; on one node five
// give 5.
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
    // A row the options did not ask for, which the sweep has to discard. If the sweep appended to
    // the table instead of replacing it, the size checked below would be 3.
    chain.move_kinds.push_back({&tarvo::kGuidedNodeMove, 1.0});
    chain.MCMC_sweep(0.25);
    EXPECT_EQ(chain.beta, 0.25);
    ASSERT_EQ(chain.move_kinds.size(), 2u);
    // The order of the rows decides which kind a uniform draw selects.
    EXPECT_EQ(chain.move_kinds[0].kind, &tarvo::kParameterMove);
    // Exact equality is fair here because the node counts are 4 and 1, whose square roots carry no
    // rounding.
    EXPECT_EQ(chain.move_kinds[0].weight, c.parameter_weight);
    EXPECT_EQ(chain.move_kinds[1].kind, &tarvo::kSingleSiteMove);
    EXPECT_EQ(chain.move_kinds[1].weight, c.single_site_weight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveWeights,
    testing::Values(WeightCase{"PathAllFree", tarvo_test::path_graph(4), {0, 0, 1, 1}, false, 4.0, 10.0},
                    WeightCase{"PathOnlyDensity", tarvo_test::path_graph(4), {0, 0, 1, 1}, true, 4.0, 2.0},
                    WeightCase{"SingleNode", tarvo_test::Graph(1), {0}, false, 1.0, 5.0}),
    tarvo_test::CaseName());

// The start is drawn with the constant 21 whatever the seed, so chains with different seeds begin
// from the same partition.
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
        // Copied before the sweep, generator included, so both chains start alike. A new copy in
        // each round repeats the comparison from a later state.
        tarvo::MCMC by_hand = chain;
        chain.MCMC_sweep(0.8);
        by_hand.beta = 0.8;
        // The sweep sets the rows, so they are taken from the swept chain afterwards; in the first
        // round the copy has none to draw from and propose_move would do nothing.
        by_hand.move_kinds = chain.move_kinds;
        for (int i = 0; i < by_hand.num_nodes; ++i) {
            by_hand.propose_move();
        }
        by_hand.check_state_bookkeeping(true);
        expect_same_state(chain, by_hand);
        EXPECT_EQ(chain.rng, by_hand.rng);
    }
    // Four sweeps of 15 nodes make 60 proposals, so with this seed both rows have been drawn and
    // timed.
    EXPECT_GT(chain.single_site_moves.seconds, 0.0);
    EXPECT_GT(chain.parameter_moves.seconds, 0.0);
    EXPECT_EQ(chain.time_merge_proposals, 0.0);
    EXPECT_EQ(chain.time_split_proposals, 0.0);
}

// The optional kinds a chain asks for and the kinds that then join its
// sweeps, in the order of the sweep's rows.
struct StatisticsCase {
    const char* name;
    bool merge_split;
    bool guided_moves;
    bool num_groups_fixed;
    // Matched against move_kinds by address and position, so the order of this list matters.
    std::vector<const tarvo::MoveKind*> joined;
};

class MoveStatisticsOfSweeps : public testing::TestWithParam<StatisticsCase> {};

// Every proposal is counted once, under the kind its draw chose, and as
// accepted exactly when it changed the partition (up to its labels) or a
// parameter; a kind that does not join the sweeps keeps zeros.
TEST_P(MoveStatisticsOfSweeps, CountEveryProposalUnderItsKind) {
    const StatisticsCase& c = GetParam();
    ChainOptions options;
    options.num_groups_fixed = c.num_groups_fixed;
    options.variation_in = 0.3;
    options.variation_out = 0.3;
    options.degree_correction = 0.3;
    options.seed = 4;
    const std::vector<int> planted = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    tarvo::MCMC chain =
        tarvo_test::make_chain(tarvo_test::planted_graph(planted, 0.7, 0.15, 2, 0.2, 21),
                               tarvo_test::random_partition(15, 3, 21), options);
    // Both flags must be set before the first sweep, which chooses the rows by them.
    chain.merge_split = c.merge_split;
    chain.guided_moves = c.guided_moves;
    const int sweeps = 20;
    for (int s = 0; s < sweeps; ++s) {
        chain.MCMC_sweep(1.0);
    }
    ASSERT_EQ(chain.move_kinds.size(), c.joined.size());
    for (std::size_t k = 0; k < c.joined.size(); ++k) {
        EXPECT_EQ(chain.move_kinds[k].kind, c.joined[k]) << k;
    }

    // Proposal by proposal: one kind counts it, and as accepted when it moved.
    const int proposals = 20 * chain.num_nodes;
    for (int p = 0; p < proposals; ++p) {
        // A full copy, because the outcome is judged by comparing states: propose_move itself is
        // not asked whether it accepted.
        const tarvo::MCMC before = chain;
        chain.propose_move();
        // The canonical form ignores a mere renaming of groups: {0, 0, 1} turned into {1, 1, 0} is
        // not a move.
        const bool moved = tarvo_test::canonical(chain.partition) !=
                               tarvo_test::canonical(before.partition) ||
                           chain.density_in != before.density_in ||
                           chain.density_out != before.density_out ||
                           chain.variation_in != before.variation_in ||
                           chain.variation_out != before.variation_out ||
                           chain.degree_correction != before.degree_correction;
        int counted = 0;
        // Goes through the whole table and not just the joined kinds, so a proposal booked under a
        // kind outside the sweep is noticed too.
        for (const tarvo::MoveKind* kind : tarvo::kMoveTable) {
            // The arrow binds tighter than the dot-star: kind->statistics is a pointer to a member
            // of MCMC, which is then applied to the chain.
            const tarvo::MoveStatistics& now = chain.*kind->statistics;
            const tarvo::MoveStatistics& then = before.*kind->statistics;
            if (now.proposed == then.proposed) {
                EXPECT_EQ(now.accepted, then.accepted) << kind->name;
                EXPECT_EQ(now.seconds, then.seconds) << kind->name;
                continue;
            }
            ++counted;
            EXPECT_EQ(now.proposed, then.proposed + 1) << kind->name;
            EXPECT_EQ(now.accepted - then.accepted, moved ? 1 : 0) << kind->name;
        }
        EXPECT_EQ(counted, 1);
        // Stops at the first bad proposal instead of repeating the failure up to 300 times. A
        // failed row check above also counts, and then ends the loop at proposal 0.
        if (testing::Test::HasFailure()) {
            FAIL() << "proposal " << p;
        }
    }

    std::int64_t proposed = 0;
    for (const tarvo::MoveKind* kind : tarvo::kMoveTable) {
        const tarvo::MoveStatistics& statistics = chain.*kind->statistics;
        proposed += statistics.proposed;
        EXPECT_LE(statistics.accepted, statistics.proposed) << kind->name;
        if (std::find(c.joined.begin(), c.joined.end(), kind) != c.joined.end()) {
            EXPECT_GT(statistics.proposed, 0) << kind->name;
        } else {
            EXPECT_EQ(statistics.proposed, 0) << kind->name;
            EXPECT_EQ(statistics.accepted, 0) << kind->name;
            EXPECT_EQ(statistics.seconds, 0.0) << kind->name;
        }
    }
    // With 15 nodes this is 20 * 15 from the sweeps plus 300 single proposals, 600 in all.
    EXPECT_EQ(proposed, static_cast<std::int64_t>(sweeps) * chain.num_nodes + proposals);
    // The merge-split move's own counts split its row into merges and splits.
    EXPECT_EQ(chain.merge_split_moves.proposed,
              chain.merge_split_merges_proposed + chain.merge_split_splits_proposed);
    EXPECT_EQ(chain.merge_split_moves.accepted,
              chain.merge_split_merges_accepted + chain.merge_split_splits_accepted);
    // Bounds and not equalities: a guided proposal may end before it is scored, and a scored one
    // may be rejected. Without guided moves all three are zero.
    EXPECT_LE(chain.guided_node_moves.accepted, chain.guided_moves_scored);
    EXPECT_LE(chain.guided_moves_scored, chain.guided_node_moves.proposed);
}

const tarvo::MoveKind* const kParameter = &tarvo::kParameterMove;
const tarvo::MoveKind* const kSingleSite = &tarvo::kSingleSiteMove;

// Asking for merge-split moves while the number of groups is fixed must leave the same two rows as
// asking for nothing. AllKinds pins merge-split ahead of the guided kind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MoveStatisticsOfSweeps,
    testing::Values(
        StatisticsCase{"EveryChain", false, false, false, {kParameter, kSingleSite}},
        StatisticsCase{"MergeSplit", true, false, false,
                       {kParameter, kSingleSite, &tarvo::kMergeSplitMove}},
        StatisticsCase{"MergeSplitWithFixedGroups", true, false, true, {kParameter, kSingleSite}},
        StatisticsCase{"Guided", false, true, false,
                       {kParameter, kSingleSite, &tarvo::kGuidedNodeMove}},
        StatisticsCase{"AllKinds", true, true, false,
                       {kParameter, kSingleSite, &tarvo::kMergeSplitMove,
                        &tarvo::kGuidedNodeMove}}),
    tarvo_test::CaseName());

// No sweep has set the rows yet, so there is no kind to draw and the state must stay as built.
TEST(Sweep, ProposeMoveBeforeAnySweepDoesNothing) {
    const tarvo::MCMC fresh = planted_chain(3);
    tarvo::MCMC chain = fresh;
    for (int i = 0; i < 20; ++i) {
        chain.propose_move();
    }
    expect_same_state(chain, fresh);
    EXPECT_EQ(chain.single_site_moves.seconds, 0.0);
    EXPECT_EQ(chain.parameter_moves.seconds, 0.0);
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
    // One differing value is enough, since two streams may still lead to the same partition.
    EXPECT_TRUE(a.partition != b.partition || a.density_in != b.density_in ||
                a.degree_correction != b.degree_correction);
}

// Chains swept side by side on their own threads draw the same streams as
// chains swept one after the other.
TEST(Sweep, ThreadsDoNotShareStreams) {
    const int seeds[] = {7, 8};
    std::vector<tarvo::MCMC> threaded;
    // The workers hold references to the elements, so the vector is filled completely before a
    // thread starts and must not grow afterwards.
    threaded.reserve(2);
    for (const int seed : seeds) {
        threaded.push_back(planted_chain(seed));
    }
    std::vector<std::thread> workers;
    for (tarvo::MCMC& chain : threaded) {
        // The loop variable is itself a reference, so the capture refers to the element in the
        // vector and stays valid after the iteration ends.
        workers.emplace_back([&chain] {
            for (int s = 0; s < 15; ++s) {
                chain.MCMC_sweep(1.0);
            }
        });
    }
    // Joining comes before the chains are read below; destroying a thread that is still joinable
    // would also terminate the program.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("seed " + std::to_string(seeds[k]));
        // Run after the workers have finished, so the reference chain has no other chain beside
        // it.
        const tarvo::MCMC sequential = swept(seeds[k], 15);
        expect_same_state(threaded[k], sequential);
        EXPECT_EQ(threaded[k].rng, sequential.rng);
    }
}

}  // namespace
