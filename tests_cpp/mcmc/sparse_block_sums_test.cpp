// The block terms summed over the block graph and the size histogram
// (sparse_block_sums) against the default sums over all groups: the same
// changes of every term for the same moves, to rounding, and the same full
// sums; chains with the sparse sums pass their bookkeeping checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"
#include "model/weighted_graph.h"

namespace {

using tarvo_test::Graph;

struct SparseCase {
    const char* name;
    int nodes;
    int groups;        // of the random start
    double p;          // edge probability
    int max_weight;
    tarvo::WeightModel weights;
};

tarvo::MCMC chain_for(const SparseCase& c, bool sparse) {
    Graph graph = tarvo_test::random_graph(c.nodes, c.p, c.max_weight, 0.1, 7);
    tarvo::WeightedGraph read = tarvo::read_weights(graph, c.weights);
    tarvo_test::ChainOptions options;
    options.variation_in = 0.4;
    options.variation_out = 0.6;
    options.degree_correction = 0.3;
    tarvo::MCMC chain = tarvo_test::make_chain(
        read.neighbors, tarvo_test::random_partition(c.nodes, c.groups, 3), options);
    if (read.prior.covariates()) {
        chain.attach_weights(read.covariates, read.prior);
    }
    chain.sparse_block_sums = sparse;
    return chain;
}

double relative_gap(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

class SparseBlockSums : public testing::TestWithParam<SparseCase> {};

// Both chains make the same moves (ordinary moves, new groups, whole groups
// merged away): every change of every term agrees to 1e-9 of its size, so do
// the acceptance probabilities exp(-dH_A_G_b) at beta = 1.
TEST_P(SparseBlockSums, MovesChangeEveryTermAlike) {
    tarvo::MCMC dense = chain_for(GetParam(), false);
    tarvo::MCMC sparse = chain_for(GetParam(), true);
    std::mt19937 gen(11);
    std::vector<int> node(1);
    for (int move = 0; move < 3000; ++move) {
        node[0] = static_cast<int>(gen() % static_cast<unsigned>(dense.num_nodes));
        const int target = static_cast<int>(gen() % static_cast<unsigned>(dense.num_groups + 1));
        const int group = dense.partition[node[0]];
        const bool alone = dense.node_counts[group] == 1;
        if (target == group || (alone && target == dense.num_groups)) {
            continue;
        }
        const double before[2][5] = {
            {dense.H_b, dense.H_k, dense.H_M, dense.H_A_G_k_M_b, dense.H_W_b},
            {sparse.H_b, sparse.H_k, sparse.H_M, sparse.H_A_G_k_M_b, sparse.H_W_b}};
        const double dense_G = dense.H_A_G_b;
        const double sparse_G = sparse.H_A_G_b;
        dense.flip_nodes(node, target);
        sparse.flip_nodes(node, target);
        ASSERT_EQ(dense.partition, sparse.partition);
        const double after[2][5] = {
            {dense.H_b, dense.H_k, dense.H_M, dense.H_A_G_k_M_b, dense.H_W_b},
            {sparse.H_b, sparse.H_k, sparse.H_M, sparse.H_A_G_k_M_b, sparse.H_W_b}};
        for (int term = 0; term < 5; ++term) {
            const double d = after[0][term] - before[0][term];
            const double s = after[1][term] - before[1][term];
            ASSERT_LE(relative_gap(s, d), 1e-9) << "term " << term << " at move " << move;
        }
        const double d = dense.H_A_G_b - dense_G;
        const double s = sparse.H_A_G_b - sparse_G;
        ASSERT_LE(relative_gap(s, d), 1e-9) << "move " << move;
        ASSERT_LE(std::fabs(std::exp(-std::max(s, -700.0)) - std::exp(-std::max(d, -700.0))),
                  1e-9 * std::exp(-std::max(d, -700.0)));
    }
    // The bookkeeping check recomputes every term with each chain's own sums.
    dense.check_state_bookkeeping(true);
    sparse.check_state_bookkeeping(true);
    EXPECT_LE(relative_gap(sparse.calculate_H_M(), dense.calculate_H_M()), 1e-12);
    EXPECT_LE(relative_gap(sparse.calculate_H_A_G_k_M_b(), dense.calculate_H_A_G_k_M_b()), 1e-12);
    EXPECT_LE(relative_gap(sparse.calculate_H_W_b(), dense.calculate_H_W_b()), 1e-12);
}

// Sweeps of every kind of move keep the sparse chain's bookkeeping (each
// sweep ends with the strict check, block graph and size histogram included).
TEST_P(SparseBlockSums, SweepsPassTheBookkeepingCheck) {
    tarvo::MCMC chain = chain_for(GetParam(), true);
    chain.merge_split = true;
    chain.guided_moves = true;
    for (int sweep = 0; sweep < 20; ++sweep) {
        ASSERT_NO_THROW(chain.MCMC_sweep(sweep % 2 == 0 ? 1.0 : 0.5));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, SparseBlockSums,
    testing::Values(
        // Many small groups: most rows are summed over the block graph.
        SparseCase{"many_groups", 120, 60, 0.02, 2, tarvo::WeightModel::counts},
        // Few groups, dense blocks: most rows are summed in full.
        SparseCase{"few_groups", 40, 4, 0.2, 3, tarvo::WeightModel::counts},
        SparseCase{"covariates", 90, 45, 0.03, 3, tarvo::WeightModel::geometric}),
    tarvo_test::CaseName());

}  // namespace
