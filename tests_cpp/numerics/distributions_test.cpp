#include "numerics/distributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

using tarvo::cauchy_cdf;
using tarvo::cauchy_inv_cdf;
using tarvo::exponential_cdf;
using tarvo::exponential_inv_cdf;
using tarvo::half_cauchy_cdf;
using tarvo::half_cauchy_inv_cdf;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Points with known probabilities, given in units of the scale: the quartiles
// and median of each distribution. Each case checks the CDF at the point and
// the inverse CDF at the probability.
struct QuantileCase {
    double x_in_scales;
    double p;
};

TEST(HalfCauchy, KnownQuantiles) {
    // P(X <= s tan(pi p / 2)) = p, and tan(pi/8) = sqrt(2) - 1, tan(pi/4) = 1,
    // tan(3 pi/8) = sqrt(2) + 1.
    const QuantileCase cases[] = {
        {0.0, 0.0}, {std::sqrt(2.0) - 1.0, 0.25}, {1.0, 0.5}, {std::sqrt(2.0) + 1.0, 0.75}};
    for (const double s : {0.5, 1.0, 3.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("s=" + std::to_string(s) + " p=" + std::to_string(c.p));
            EXPECT_NEAR(half_cauchy_cdf(c.x_in_scales * s, s), c.p, 1e-15);
            EXPECT_NEAR(half_cauchy_inv_cdf(c.p, s), c.x_in_scales * s, 1e-14 * s);
        }
    }
    EXPECT_EQ(half_cauchy_cdf(kInf, 2.0), 1.0);
}

TEST(Cauchy, KnownQuantiles) {
    const QuantileCase cases[] = {{-1.0, 0.25}, {0.0, 0.5}, {1.0, 0.75}};
    for (const double location : {-2.0, 0.0, 4.5}) {
        for (const double s : {0.5, 1.0, 3.0}) {
            for (const auto& c : cases) {
                SCOPED_TRACE("l=" + std::to_string(location) + " s=" + std::to_string(s) +
                             " p=" + std::to_string(c.p));
                EXPECT_NEAR(cauchy_cdf(location + c.x_in_scales * s, location, s), c.p, 1e-15);
                EXPECT_NEAR(cauchy_inv_cdf(c.p, location, s), location + c.x_in_scales * s,
                            1e-14 * (s + std::fabs(location)));
            }
        }
    }
    EXPECT_EQ(cauchy_cdf(-kInf, 1.0, 2.0), 0.0);
    EXPECT_EQ(cauchy_cdf(kInf, 1.0, 2.0), 1.0);
}

TEST(Exponential, KnownQuantiles) {
    // P(X <= s ln(1 / (1 - p))) = p.
    const QuantileCase cases[] = {
        {std::log(4.0 / 3.0), 0.25},
        {std::log(2.0), 0.5},
        {std::log(4.0), 0.75},
        {1.0, 1.0 - std::exp(-1.0)},
    };
    for (const double s : {0.5, 1.0, 3.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("s=" + std::to_string(s) + " p=" + std::to_string(c.p));
            EXPECT_NEAR(exponential_cdf(c.x_in_scales * s, s), c.p, 1e-15);
            EXPECT_NEAR(exponential_inv_cdf(c.p, s), c.x_in_scales * s, 1e-14 * s);
        }
    }
}

TEST(Exponential, ClampsOutsideTheSupport) {
    for (const double s : {0.5, 1.0, 3.0}) {
        SCOPED_TRACE("s=" + std::to_string(s));
        EXPECT_EQ(exponential_cdf(-3.0, s), 0.0);
        EXPECT_EQ(exponential_cdf(0.0, s), 0.0);
        EXPECT_EQ(exponential_cdf(-kInf, s), 0.0);
        EXPECT_EQ(exponential_cdf(kInf, s), 1.0);
        EXPECT_EQ(exponential_inv_cdf(1.0, s), kInf);
        EXPECT_EQ(exponential_inv_cdf(1.5, s), kInf);
        EXPECT_EQ(exponential_inv_cdf(0.0, s), 0.0);
        EXPECT_EQ(exponential_inv_cdf(-0.1, s), 0.0);
    }
}

// Mapping x to its probability and back returns x up to rounding, which is
// what lets the proposals walk on the probability scale. A rounding error of
// about 1e-16 in p becomes an error in x of 1e-16 divided by the density at x,
// hence the tolerances below.
TEST(Distributions, InverseUndoesCdf) {
    for (const double s : {0.25, 1.0, 7.0}) {
        for (const double x : {0.0, 1e-6, 0.1, 1.0, 3.7, 25.0, 1000.0}) {
            SCOPED_TRACE("s=" + std::to_string(s) + " x=" + std::to_string(x));
            const double cauchy_tolerance = 1e-15 * (s + x) * (1.0 + x / s) + 1e-15 * x;
            EXPECT_NEAR(half_cauchy_inv_cdf(half_cauchy_cdf(x, s), s), x, cauchy_tolerance);
            EXPECT_NEAR(cauchy_inv_cdf(cauchy_cdf(x - 2.0, -2.0, s), -2.0, s), x - 2.0,
                        cauchy_tolerance + 1e-15 * 2.0);
            if (x <= 30.0 * s) {  // beyond that the probability is too close to 1
                EXPECT_NEAR(exponential_inv_cdf(exponential_cdf(x, s), s), x,
                            1e-15 * s * std::exp(x / s) + 1e-15 * x);
            }
        }
    }
}

}  // namespace
