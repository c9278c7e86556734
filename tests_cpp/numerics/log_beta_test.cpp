#include "numerics/log_beta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using tarvo::log_beta;

// ln B(p, q) for a whole p as ln (p - 1)! - sum_{i < p} ln(q + i): no
// log-gamma of q involved.
double log_beta_by_products(int p, double q) {
    double sum = std::lgamma(static_cast<double>(p));
    for (int i = 0; i < p; ++i) {
        sum -= std::log(q + i);
    }
    return sum;
}

// In long double the log-gamma difference keeps 11 more bits than in double:
// a reference for both arguments large where it is still far more exact than
// the tolerance.
double log_beta_long(double a, double b) {
    const long double x = a;
    const long double y = b;
    return static_cast<double>(lgammal(x) + lgammal(y) - lgammal(x + y));
}

TEST(LogBeta, OneLargeArgumentKeepsItsDigits) {
    for (const int p : {1, 2, 3, 7, 30}) {
        for (const double q : {12.0, 1e3, 1e9, 1e14, 1e16, 1e20, 1e300}) {
            SCOPED_TRACE("p=" + std::to_string(p) + " q=" + std::to_string(q));
            const double expected = log_beta_by_products(p, q);
            EXPECT_NEAR(log_beta(p, q), expected, 1e-13 * std::fabs(expected));
            EXPECT_EQ(log_beta(p, q), log_beta(q, p));
        }
    }
}

TEST(LogBeta, BothLargeAndBothSmall) {
    const struct {
        double a, b;
    } cases[] = {{0.5, 0.5}, {1.0, 1.0}, {2.5, 7.0}, {10.0, 10.0}, {15.5, 300.0},
                 {1e4, 3e4}, {1e6, 1e6}, {2e7, 5e6}};
    for (const auto& c : cases) {
        SCOPED_TRACE("a=" + std::to_string(c.a) + " b=" + std::to_string(c.b));
        const double expected = log_beta_long(c.a, c.b);
        EXPECT_NEAR(log_beta(c.a, c.b), expected, 1e-12 * std::max(1.0, std::fabs(expected)));
    }
    // B(1, b) = 1 / b, B(2, 2) = 1 / 6.
    EXPECT_NEAR(log_beta(1.0, 40.0), -std::log(40.0), 1e-15);
    EXPECT_NEAR(log_beta(2.0, 2.0), -std::log(6.0), 1e-15);
}

}  // namespace
