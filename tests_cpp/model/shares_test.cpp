#include "model/shares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace tarvo;

// ln n! and ln n!! as sums of logs, with no log-gamma involved.
double log_factorial_by_sum(int n) {
    double sum = 0.0;
    for (int i = 2; i <= n; ++i) {
        sum += std::log(static_cast<double>(i));
    }
    return sum;
}

double log_double_factorial_by_sum(int n) {
    double sum = 0.0;
    for (int i = n; i > 1; i -= 2) {
        sum += std::log(static_cast<double>(i));
    }
    return sum;
}

// Negative-binomial log-probability of an integer count through tgamma, for
// moderate arguments.
double log_neg_binom_by_gamma(int k, double mean, double r) {
    const double coefficient = std::tgamma(k + r) / (std::tgamma(r) * std::tgamma(k + 1.0));
    return std::log(coefficient) + r * std::log(r / (r + mean)) + k * std::log(mean / (r + mean));
}

TEST(Shares, CombinatorialSharesMatchSumsOfLogs) {
    EXPECT_NEAR(num_groups_share(10, 3), std::log(36.0), 1e-12);  // C(9, 2)
    EXPECT_DOUBLE_EQ(num_groups_share(10, 1), 0.0);
    for (const int n : {0, 1, 2, 7, 30}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        EXPECT_NEAR(partition_group_share(n), -log_factorial_by_sum(n), 1e-10);
        EXPECT_NEAR(graph_edge_share(n), log_factorial_by_sum(n), 1e-10);
        EXPECT_NEAR(graph_degree_share(n), -log_factorial_by_sum(n), 1e-10);
        EXPECT_NEAR(graph_group_share(n), log_factorial_by_sum(n), 1e-10);
        EXPECT_NEAR(graph_between_share(n), -log_factorial_by_sum(n), 1e-10);
        EXPECT_NEAR(graph_self_loop_share(2 * n), log_double_factorial_by_sum(2 * n), 1e-10);
        EXPECT_NEAR(graph_within_share(2 * n), -log_double_factorial_by_sum(2 * n), 1e-10);
    }
}

TEST(Shares, DegreeSharesSwitchToTheMultinomialLimitAtTheLimit) {
    // Dirichlet-multinomial at concentration 2 per node: C(e + 2n - 1, 2n - 1).
    EXPECT_NEAR(degree_group_share(5, 3, 2.0), std::log(252.0), 1e-12);  // C(10, 5)
    EXPECT_NEAR(degree_node_share(3, 2.0), -std::log(4.0), 1e-12);       // C(4, 1)
    // At the limit: e log n - log e! and + log k!.
    EXPECT_NEAR(degree_group_share(5, 3, kDegreeCorrectionLimit),
                5.0 * std::log(3.0) - log_factorial_by_sum(5), 1e-12);
    EXPECT_NEAR(degree_node_share(4, kDegreeCorrectionLimit), log_factorial_by_sum(4), 1e-12);
    // Just below it the binomial form is already close to the limit.
    const double below = std::nextafter(kDegreeCorrectionLimit, 0.0);
    EXPECT_NEAR(degree_group_share(5, 3, below) + 5 * degree_node_share(1, below),
                degree_group_share(5, 3, kDegreeCorrectionLimit) +
                    5 * degree_node_share(1, kDegreeCorrectionLimit),
                1e-5);
}

TEST(Shares, BlockSharesAreNegativeBinomialsOfTheBlockCounts) {
    const struct {
        int count, n_r, n_s;
        double density, concentration;
    } cases[] = {{0, 3, 4, 0.2, 1.5}, {6, 3, 4, 0.2, 1.5}, {4, 5, 2, 1.1, 0.7}, {10, 1, 1, 3.0, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("count=" + std::to_string(c.count));
        // Within a group: count/2 edges with mean n_r^2 density / 2.
        EXPECT_NEAR(block_within_share(c.count, c.n_r, c.density, c.concentration),
                    -log_neg_binom_by_gamma(c.count / 2, c.n_r * c.n_r * c.density * 0.5,
                                            c.concentration),
                    1e-10);
        EXPECT_NEAR(block_between_share(c.count, c.n_r, c.n_s, c.density, c.concentration),
                    -log_neg_binom_by_gamma(c.count, c.n_r * c.density * c.n_s, c.concentration),
                    1e-10);
    }
}

}  // namespace
