/*
 * Checks log_binom, log_factorial and log_factorial2 against values reached by other routes: sums
 * of logs, tgamma ratios and tarvo::log_gamma itself. Comparisons with an independently computed
 * reference allow for rounding, while special values and the factorial table are held to exact
 * equality. The tests share no changing state, so they can run in any order.
 */
#include "numerics/log_combinatorics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using tarvo::log_binom;
using tarvo::log_factorial;
using tarvo::log_factorial2;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ln C(n, k) for integers as a sum of logs of the factors
// (n - k + 1) / 1 * ... * n / k, with no log-gamma involved.
double log_binom_by_products(int n, int k) {
    double sum = 0.0;
    for (int i = 1; i <= k; ++i) {
        // The cast comes before the division, so the quotient is real: C(5, 2) is summed as ln(4 /
        // 1) + ln(5 / 2) = ln 10, where integer division would turn 2.5 into 2.
        sum += std::log(static_cast<double>(n - k + i) / i);
    }
    return sum;
}

TEST(LogBinom, IntegerArgumentsMatchProductOfFactors) {
    const struct {
        int n, k;
    } cases[] = {{1, 1}, {5, 2}, {10, 3}, {10, 7}, {50, 25}, {200, 1}, {1000, 500}, {100000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " k=" + std::to_string(c.k));
        const double expected = log_binom_by_products(c.n, c.k);
        // The log-gamma difference cancels: its error is a few ulps of ln n!,
        // not of the (much smaller) result.
        const double magnitude = c.n * std::log(c.n + 1.0) + 1.0;
        // For n = 100000 and k = 3 the magnitude is about 1.15e6, which allows an error of about
        // 1.2e-9 on a result near 32.7.
        EXPECT_NEAR(log_binom(c.n, c.k), expected, 1e-15 * magnitude + 1e-13);
    }
    EXPECT_NEAR(log_binom(5, 2), std::log(10.0), 1e-14);
}

TEST(LogBinom, RealArgumentsMatchGammaRatio) {
    // The generalised coefficient Gamma(n + 1) / (Gamma(k + 1) Gamma(n - k + 1)),
    // evaluated with tgamma for moderate arguments where it cannot overflow.
    const struct {
        double n, k;
    } cases[] = {{2.5, 1.5}, {0.5, -0.5}, {3.7, 0.2}, {10.25, 4.5}, {1.5, 3.0}, {-0.25, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " k=" + std::to_string(c.k));
        const double ratio =
            std::tgamma(c.n + 1.0) / (std::tgamma(c.k + 1.0) * std::tgamma(c.n - c.k + 1.0));
        // The ratio can be negative, so the log needs its absolute value: C(1.5, 3) = 1.5 * 0.5 *
        // (-0.5) / 6 = -0.0625.
        EXPECT_NEAR(log_binom(c.n, c.k), std::log(std::fabs(ratio)), 1e-12);
    }
}

TEST(LogBinom, ZeroKIsExactlyZeroForAnyN) {
    // A zero k has to win over an infinite or NaN n; a NaN result would fail EXPECT_EQ, since NaN
    // equals nothing.
    for (const double n : {0.0, 5.0, -1.0, -7.5, 1e300, kInf, -kInf, kNaN}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        EXPECT_EQ(log_binom(n, 0.0), 0.0);
        EXPECT_EQ(log_binom(n, -0.0), 0.0);
    }
}

TEST(LogBinom, NaNPropagatesWhenKIsNotZero) {
    EXPECT_TRUE(std::isnan(log_binom(kNaN, 2.0)));
    EXPECT_TRUE(std::isnan(log_binom(5.0, kNaN)));
}

TEST(LogFactorial, MatchesRunningSumOfLogs) {
    double sum = 0.0;  // ln n!, accumulated one factor at a time
    for (int n = 0; n <= 300; ++n) {
        if (n > 0) {
            sum += std::log(static_cast<double>(n));
        }
        SCOPED_TRACE("n=" + std::to_string(n));
        // The tolerance is absolute up to n = 2, where the sum is at most ln 2, and relative from
        // n = 3 on, where it is at least ln 6 = 1.79.
        EXPECT_NEAR(log_factorial(n), sum, 1e-12 * std::max(1.0, sum));
    }
    EXPECT_EQ(log_factorial(0), 0.0);
    EXPECT_EQ(log_factorial(1), 0.0);
    EXPECT_NEAR(log_factorial(3), std::log(6.0), 1e-15);
}

TEST(LogFactorial, TableGivesTheBitsOfLogGammaOnBothSidesOfItsEnd) {
    const int end = tarvo::detail::LogFactorialTable::kSize;
    for (const int n : {0, 1, 2, 17, 1000, 65535, end - 2, end - 1, end, end + 1, 3 * end, INT_MAX}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        // The cast precedes the addition because INT_MAX + 1 would overflow an int.
        EXPECT_EQ(log_factorial(n), tarvo::log_gamma(static_cast<double>(n) + 1.0));
        if (n % 2 == 0) {
            // For even n, n!! = 2^(n/2) (n/2)!, so 6!! = 8 * 6 = 48. Exact equality also ties the
            // library to this way of evaluating it.
            EXPECT_EQ(log_factorial2(n),
                      n / 2 * 0.6931471805599453 + tarvo::log_gamma(n / 2 + 1.0));
        }
    }
}

TEST(LogFactorial2, EvenArgumentsMatchProductOfEvenNumbers) {
    double sum = 0.0;  // ln(2 * 4 * ... * n)
    for (int n = 0; n <= 400; n += 2) {
        if (n > 0) {
            sum += std::log(static_cast<double>(n));
        }
        SCOPED_TRACE("n=" + std::to_string(n));
        EXPECT_NEAR(log_factorial2(n), sum, 1e-12 * std::max(1.0, sum));
    }
    EXPECT_EQ(log_factorial2(0), 0.0);
    EXPECT_NEAR(log_factorial2(6), 3.871201010907891, 1e-15);
    EXPECT_NEAR(log_factorial2(6), std::log(48.0), 1e-15);
}

TEST(LogFactorial2, OddArgumentThrowsWithTheNumberInTheMessage) {
    // Negative odd numbers are included because -3 % 2 is -1 in C++, so a check for a remainder of
    // 1 would miss them.
    for (const int n : {3, -3, 1, -1, INT_MAX, INT_MIN + 1}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        try {
            log_factorial2(n);
            // This records a failure without leaving the loop, so the remaining numbers are still
            // tried.
            ADD_FAILURE() << "no exception thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "log_factorial2 called with odd integer: " + std::to_string(n));
        }
    }
}

}  // namespace
