/*
 * Compares log_sum_exp, for a pair and for a vector, with ln of the plainly summed exponentials
 * where those stay in range, and with known limits where they do not. The two overloads are also
 * held to each other: a two-element vector has to give exactly the pair's result.
 */
#include "numerics/log_sum_exp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tarvo::log_sum_exp;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kLn2 = std::log(2.0);

TEST(LogSumExp, PairMatchesNaiveFormulaWhereItDoesNotOverflow) {
    const double values[] = {-30.0, -2.5, -1.0, 0.0, 0.3, 1.0, 7.25, 40.0};
    for (const double a : values) {
        for (const double b : values) {
            SCOPED_TRACE("a=" + std::to_string(a) + " b=" + std::to_string(b));
            const double expected = std::log(std::exp(a) + std::exp(b));
            EXPECT_NEAR(log_sum_exp(a, b), expected, 1e-13 * std::max(1.0, std::fabs(expected)));
            // Swapping the arguments must not change even the last bit, so the result cannot
            // depend on which one is larger.
            EXPECT_EQ(log_sum_exp(a, b), log_sum_exp(b, a));
            EXPECT_EQ(log_sum_exp(std::vector<double>{a, b}), log_sum_exp(a, b));
        }
    }
}

TEST(LogSumExp, PairExtremes) {
    const struct {
        double a, b, expected;
    } cases[] = {
        {1000.0, 1000.0, 1000.0 + kLn2},   // would overflow unshifted
        {-1000.0, -1000.0, -1000.0 + kLn2},  // would underflow unshifted
        {1000.0, 0.0, 1000.0},
        {0.0, -kInf, 0.0},
        {-kInf, 5.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("a=" + std::to_string(c.a) + " b=" + std::to_string(c.b));
        // In double, e^1000 is infinite and e^-1000 is 0, so the unshifted formula would return
        // inf or -inf for the first two cases. In the third, e^-1000 is too small to move 1000.
        EXPECT_DOUBLE_EQ(log_sum_exp(c.a, c.b), c.expected);
    }
    EXPECT_TRUE(std::isnan(log_sum_exp(kNaN, 0.0)));
    EXPECT_TRUE(std::isnan(log_sum_exp(0.0, kNaN)));
}

TEST(LogSumExp, SequenceMatchesNaiveFormula) {
    const std::vector<double> values = {-3.0, 0.5, 2.0, -0.25, 1.0, -12.0, 4.5};
    double sum = 0.0;
    for (const double x : values) {
        sum += std::exp(x);
    }
    EXPECT_NEAR(log_sum_exp(values), std::log(sum), 1e-13);
}

TEST(LogSumExp, SequenceExtremes) {
    // An empty sum is 0, and ln 0 is -inf.
    EXPECT_EQ(log_sum_exp(std::vector<double>{}), -kInf);
    for (const double x : {-1e300, -3.5, 0.0, 2.0, 1e300}) {
        SCOPED_TRACE("x=" + std::to_string(x));
        // One element must come back unchanged, even 1e300, whose exponential is infinite.
        EXPECT_EQ(log_sum_exp(std::vector<double>{x}), x);
    }
    EXPECT_DOUBLE_EQ(log_sum_exp(std::vector<double>{1000.0, 1000.0, 1000.0}),
                     1000.0 + std::log(3.0));
    EXPECT_DOUBLE_EQ(log_sum_exp(std::vector<double>{-kInf, 0.0, -kInf}), 0.0);
    EXPECT_TRUE(std::isnan(log_sum_exp(std::vector<double>{0.0, kNaN})));
}

}  // namespace
