#include "numerics/log_neg_binom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "numerics/log_combinatorics.h"

namespace {

using tarvo::log_neg_binom;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Negative-binomial probability straight from its definition,
//   Gamma(k + r) / (Gamma(r) k!) * (r / (r + mean))^r * (mean / (r + mean))^k,
// with tgamma and pow; fine for the moderate arguments used below.
double neg_binom_pmf(double k, double mean, double r) {
    return std::tgamma(k + r) / (std::tgamma(r) * std::tgamma(k + 1.0)) *
           std::pow(r / (r + mean), r) * std::pow(mean / (r + mean), k);
}

struct NegBinomCase {
    const char* id;
    int k;
    double mean;
    double r;
};

class LogNegBinomTable : public testing::TestWithParam<NegBinomCase> {};

// Both overloads agree with the direct formula; the real overload is fed the
// same count as a double.
TEST_P(LogNegBinomTable, BothOverloadsMatchDirectFormula) {
    const NegBinomCase& c = GetParam();
    const double expected = std::log(neg_binom_pmf(c.k, c.mean, c.r));
    const double tolerance = 1e-11 * std::max(1.0, std::fabs(expected));
    EXPECT_NEAR(log_neg_binom(c.k, c.mean, c.r), expected, tolerance);
    EXPECT_NEAR(log_neg_binom(static_cast<double>(c.k), c.mean, c.r), expected, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LogNegBinomTable,
    testing::Values(NegBinomCase{"k0_mean2_r1", 0, 2.0, 1.0},
                    NegBinomCase{"k2_mean2_r1", 2, 2.0, 1.0},
                    NegBinomCase{"k3_mean0p7_r2p5", 3, 0.7, 2.5},
                    NegBinomCase{"k10_mean5_r0p3", 10, 5.0, 0.3},
                    NegBinomCase{"k1_mean1em3_r100", 1, 1e-3, 100.0},
                    NegBinomCase{"k40_mean12_r7", 40, 12.0, 7.0},
                    NegBinomCase{"k0_mean50_r0p01", 0, 50.0, 0.01}),
    [](const testing::TestParamInfo<NegBinomCase>& case_info) {
        return std::string(case_info.param.id);
    });

TEST(LogNegBinom, WorkedValues) {
    EXPECT_NEAR(log_neg_binom(0, 2.0, 1.0), -1.0986122886681098, 1e-14);
    EXPECT_NEAR(log_neg_binom(0, 2.0, 1.0), std::log(1.0 / 3.0), 1e-14);
    EXPECT_NEAR(log_neg_binom(2, 2.0, 1.0), -1.9095425048844386, 1e-14);
    EXPECT_NEAR(log_neg_binom(2.0, 2.0, 1.0), -1.9095425048844386, 1e-14);
}

// Summing the probabilities over all counts gives 1 and the mean is `mean`.
TEST(LogNegBinom, ProbabilitiesSumToOneWithTheGivenMean) {
    const struct {
        double mean, r;
    } cases[] = {{2.0, 1.0}, {0.3, 5.0}, {5.0, 0.5}, {20.0, 50.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mean=" + std::to_string(c.mean) + " r=" + std::to_string(c.r));
        double total = 0.0;
        double first_moment = 0.0;
        for (int k = 0; k <= 3000; ++k) {
            const double p = std::exp(log_neg_binom(k, c.mean, c.r));
            total += p;
            first_moment += k * p;
        }
        EXPECT_NEAR(total, 1.0, 1e-10);
        EXPECT_NEAR(first_moment, c.mean, 1e-8 * c.mean);
    }
}

TEST(LogNegBinom, LargeConcentrationUsesPoissonLimit) {
    // 2 ln 2 - 2 - ln 2!
    EXPECT_NEAR(log_neg_binom(2, 2.0, 1e13), -1.3068528194400546, 1e-14);
    const double x = 2.5;
    const double mean = 1.7;
    EXPECT_NEAR(log_neg_binom(x, mean, 1e13), x * std::log(mean) - mean - std::lgamma(1.0 + x),
                1e-14);
    EXPECT_NEAR(log_neg_binom(7, mean, kInf), 7 * std::log(mean) - mean - std::log(5040.0), 1e-12);
}

TEST(LogNegBinom, ZeroMeanPutsAllMassOnZero) {
    for (const double r : {1e-20, 0.5, 1.0, 1e13}) {
        SCOPED_TRACE("r=" + std::to_string(r));
        EXPECT_EQ(log_neg_binom(0, 0.0, r), 0.0);
        EXPECT_EQ(log_neg_binom(0.0, 0.0, r), 0.0);
        EXPECT_EQ(log_neg_binom(3, 0.0, r), -kInf);
        EXPECT_EQ(log_neg_binom(0.5, 0.0, r), -kInf);
    }
}

TEST(LogNegBinom, NegativeCountHasZeroProbability) {
    for (const double mean : {0.0, 2.0}) {
        SCOPED_TRACE("mean=" + std::to_string(mean));
        EXPECT_EQ(log_neg_binom(-1, mean, 1.0), -kInf);
        EXPECT_EQ(log_neg_binom(-0.5, mean, 1.0), -kInf);
        EXPECT_EQ(log_neg_binom(-3, mean, 1e13), -kInf);
    }
}

TEST(LogNegBinom, ConcentrationBelowFloorBehavesAsFloor) {
    for (const double r : {0.0, 1e-15, -2.0}) {
        SCOPED_TRACE("r=" + std::to_string(r));
        EXPECT_EQ(log_neg_binom(0, 2.0, r), log_neg_binom(0, 2.0, 1e-12));
        EXPECT_EQ(log_neg_binom(3, 2.0, r), log_neg_binom(3, 2.0, 1e-12));
        EXPECT_EQ(log_neg_binom(1.5, 2.0, r), log_neg_binom(1.5, 2.0, 1e-12));
    }
    // With a vanishing concentration nearly all mass sits on zero.
    EXPECT_NEAR(log_neg_binom(0, 2.0, 0.0), 0.0, 1e-10);
}

// At a tiny concentration a large count loses r in r + k - 1, the log_binom
// form of the coefficient becomes infinite and a block share with it; the
// log-gamma form keeps it finite: ln C(r + k - 1, k) ~ ln r - ln k as r -> 0.
TEST(LogNegBinom, TinyConcentrationWithLargeCountsStaysFinite) {
    for (const int k : {5000, 21047, 1000000}) {
        for (const double r : {0.0, 1e-12, 1e-9}) {
            SCOPED_TRACE("k=" + std::to_string(k) + " r=" + std::to_string(r));
            EXPECT_TRUE(std::isfinite(log_neg_binom(k, 3.0, r)));
            EXPECT_TRUE(std::isfinite(log_neg_binom(k * 0.5, 3.0, r)));
        }
    }
    for (const int k : {21047, 1000000}) {
        SCOPED_TRACE("k=" + std::to_string(k));
        const double r = 1e-12;
        ASSERT_FALSE(std::isfinite(tarvo::log_binom(r + k - 1.0, k)));
        EXPECT_NEAR(tarvo::log_neg_binom_coefficient(r, k), std::log(r / k), 1e-9);
    }
    // Where the log_binom form is finite it is kept as it is.
    EXPECT_EQ(tarvo::log_neg_binom_coefficient(2.5, 3.0), tarvo::log_binom(4.5, 3.0));
}

}  // namespace
