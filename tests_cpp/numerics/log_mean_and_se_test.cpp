#include "numerics/log_mean_and_se.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tarvo::log_mean_and_se;

TEST(LogMeanAndSe, WorkedValue) {
    // Mean of 1 and 3 is 2, mean of their squares 5, variance 1: se = sqrt(1/2) / 2.
    const auto [log_mean, se] = log_mean_and_se({0.0, std::log(3.0)});
    EXPECT_NEAR(log_mean, std::log(2.0), 1e-15);
    EXPECT_NEAR(se, std::pow(2.0, -1.5), 1e-15);
}

// Against the plain moments M1 and M2 of e^x: ln M1 and sqrt((M2 - M1^2) / n) / M1.
TEST(LogMeanAndSe, MatchesDirectMoments) {
    const std::vector<std::vector<double>> cases = {
        {0.0, 1.0},
        {-2.0, 0.5, 1.5, 3.0},
        {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
        {-30.0, -29.0, -31.5},
    };
    for (const auto& x : cases) {
        SCOPED_TRACE("n=" + std::to_string(x.size()) + " first=" + std::to_string(x[0]));
        const double n = static_cast<double>(x.size());
        double m1 = 0.0;
        double m2 = 0.0;
        for (const double v : x) {
            m1 += std::exp(v) / n;
            m2 += std::exp(2.0 * v) / n;
        }
        const auto [log_mean, se] = log_mean_and_se(x);
        EXPECT_NEAR(log_mean, std::log(m1), 1e-13);
        const double expected_se = std::sqrt((m2 - m1 * m1) / n) / m1;
        EXPECT_NEAR(se, expected_se, 1e-12 * expected_se);
    }
}

TEST(LogMeanAndSe, LargeValuesDoNotOverflow) {
    // Scaling all e^x by e^1000 shifts the log-mean and leaves the relative error alone.
    const auto [log_mean, se] = log_mean_and_se({1000.0, 1000.0 + std::log(3.0)});
    EXPECT_NEAR(log_mean, 1000.0 + std::log(2.0), 1e-12);
    EXPECT_NEAR(se, std::pow(2.0, -1.5), 1e-12);
}

TEST(LogMeanAndSe, SingleValueHasZeroError) {
    for (const double x : {-40.0, 0.0, 2.5, 700.0}) {
        SCOPED_TRACE("x=" + std::to_string(x));
        const auto [log_mean, se] = log_mean_and_se({x});
        EXPECT_EQ(log_mean, x);
        EXPECT_EQ(se, 0.0);
    }
}

TEST(LogMeanAndSe, EqualValuesHaveNearZeroErrorDespiteRounding) {
    // Rounding makes M1^2 / M2 come out just above or below 1 here; the error
    // must stay a small number, never NaN.
    for (const double x : {-0.93, 0.55}) {
        for (const std::size_t n : {2u, 3u, 5u, 6u}) {
            SCOPED_TRACE("x=" + std::to_string(x) + " n=" + std::to_string(n));
            const auto [log_mean, se] = log_mean_and_se(std::vector<double>(n, x));
            EXPECT_NEAR(log_mean, x, 1e-15);
            EXPECT_GE(se, 0.0);
            EXPECT_LT(se, 1e-7);
        }
    }
}

}  // namespace
