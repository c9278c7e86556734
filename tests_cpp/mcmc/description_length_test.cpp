#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"

namespace {

using tarvo_test::ChainOptions;
using tarvo_test::Graph;
using tarvo_test::make_chain;
using tarvo_test::path_chain;
using tarvo_test::path_graph;

// Path 0-1-2-3 in groups [0, 0, 1, 1] with Poisson counts and no degree
// correction, worked by hand:
//   H_b = log 4 + log C(3, 1) + log 4! - 2 log 2! = log 72;
//   H_k = 2 (3 log 2 - log 3!) + log 1! + 2 log 2! + log 1! = log(64/9);
//   H_M: e_00/2 = e_11/2 = e_01 = 1, each a Poisson count of 1 at mean 1
//        (n^2 0.5 / 2 within, 2 * 2 * 0.25 between), so 3 * 1;
//   H(A|k,M,b) = -(2 log 2!) + 2 log 3! - 2 log 2!! - log 1! = log(9/4).
TEST(DescriptionLength, PathGraphTerms) {
    const tarvo::MCMC chain = path_chain();
    const double h_b = std::log(72.0);
    const double h_k = std::log(64.0 / 9.0);
    const double h_a = std::log(9.0 / 4.0);
    EXPECT_NEAR(chain.H_b, h_b, 1e-12);
    EXPECT_NEAR(chain.H_k, h_k, 1e-12);
    EXPECT_DOUBLE_EQ(chain.H_M, 3.0);
    EXPECT_NEAR(chain.H_A_G_k_M_b, h_a, 1e-12);
    EXPECT_NEAR(chain.H_A_G_b, h_a + h_k + 3.0, 1e-12);
    EXPECT_NEAR(chain.H_A_b, h_a + h_k + 3.0 + h_b, 1e-12);
    EXPECT_NEAR(chain.H_A_G_b, 5.772589, 1e-6);
    EXPECT_NEAR(chain.H_A_b, 10.049255, 1e-6);

    EXPECT_EQ(chain.calculate_H_b(), chain.H_b);
    EXPECT_EQ(chain.calculate_H_k(), chain.H_k);
    EXPECT_EQ(chain.calculate_H_M(), chain.H_M);
    EXPECT_EQ(chain.calculate_H_A_G_k_M_b(), chain.H_A_G_k_M_b);
}

// One density 3/8 for both kinds of pairs: within-group means 0.75, the
// between-group mean 1.5.
TEST(DescriptionLength, PathGraphEdgeCountsWithOneDensity) {
    ChainOptions options;
    options.assortative = false;
    const tarvo::MCMC chain = path_chain(options);
    const double poisson_one = std::log(0.75) - 0.75;  // log P(1) at mean 0.75
    const double expected = -(2.0 * poisson_one + (std::log(1.5) - 1.5));
    EXPECT_NEAR(chain.H_M, expected, 1e-12);
    EXPECT_NEAR(chain.H_M, 3.169899, 1e-6);
}

// With one group H_b = log N + log C(N-1, 0) + log N! - log N! = log N.
TEST(DescriptionLength, OneGroupPartitionTermIsLogN) {
    for (const int n : {1, 2, 5, 40}) {
        const tarvo::MCMC chain = make_chain(path_graph(n), std::vector<int>(n, 0));
        EXPECT_NEAR(chain.H_b, std::log(static_cast<double>(n)), 1e-12) << "N = " << n;
    }
}

TEST(DescriptionLength, EdgelessGraphHasNoDegreeOrGraphTerm) {
    for (const std::vector<int>& partition :
         {std::vector<int>{0, 0, 0, 0, 0}, std::vector<int>{0, 1, 2, 1, 0}}) {
        const tarvo::MCMC chain = make_chain(Graph(5), partition);
        EXPECT_EQ(chain.H_k, 0.0);
        EXPECT_EQ(chain.H_A_G_k_M_b, 0.0);
    }
}

// The terms see group sizes and counts, never the labels themselves.
TEST(DescriptionLength, TermsIgnoreLabelNames) {
    const Graph graph = tarvo_test::random_graph(12, 0.4, 3, 0.3, 5);
    ChainOptions options;
    options.variation_in = 0.4;
    options.variation_out = 0.6;
    options.degree_correction = 0.3;
    const std::vector<int> partition = tarvo_test::random_partition(12, 4, 9);
    std::vector<int> relabelled = partition;
    const int permutation[] = {2, 0, 3, 1};
    for (int& label : relabelled) {
        label = permutation[label];
    }
    const tarvo::MCMC a = make_chain(graph, partition, options);
    const tarvo::MCMC b = make_chain(graph, relabelled, options);
    EXPECT_NEAR(a.H_b, b.H_b, 1e-10);
    EXPECT_NEAR(a.H_k, b.H_k, 1e-10);
    EXPECT_NEAR(a.H_M, b.H_M, 1e-10);
    EXPECT_NEAR(a.H_A_G_k_M_b, b.H_A_G_k_M_b, 1e-10);
}

// The Dirichlet-multinomial degree term tends to the multinomial one as the
// concentration grows; just below the switch at 1e8 the two nearly agree.
TEST(DescriptionLength, DegreeTermFormsMeetAtLargeConcentration) {
    const Graph graph = tarvo_test::random_graph(10, 0.5, 3, 0.3, 11);
    const std::vector<int> partition = tarvo_test::random_partition(10, 3, 2);
    ChainOptions options;
    const tarvo::MCMC limit = make_chain(graph, partition, options);
    options.degree_correction = 2e-4;  // concentration near 8e6
    const tarvo::MCMC near_limit = make_chain(graph, partition, options);
    ASSERT_GT(near_limit.degree_correction_concentration, 1e6);
    ASSERT_LT(near_limit.degree_correction_concentration, 1e8);
    EXPECT_NEAR(near_limit.H_k, limit.H_k, 1e-3);
    EXPECT_NE(near_limit.H_k, limit.H_k);

    options.degree_correction = 1e-5;  // concentration near 3e9: the limit form
    const tarvo::MCMC above_switch = make_chain(graph, partition, options);
    ASSERT_GE(above_switch.degree_correction_concentration, 1e8);
    ASSERT_LT(above_switch.degree_correction_concentration, 1e12);
    EXPECT_EQ(above_switch.H_k, limit.H_k);
}

}  // namespace
