/*
 * Checks the conversion from a concentration c to a variation v = Gamma(c + 1/2) / (Gamma(1/2)
 * Gamma(c + 1)), which falls from 1 at c = 0 towards 0 at infinity, and the iterative search that
 * inverts it. The forward direction is compared with closed values, tgamma and the large-c
 * asymptote. The round trip of the inverse then relies on the forward function, so a failure there
 * is best read after the forward tests.
 */
#include "numerics/concentration.h"

#include <gtest/gtest.h>

#include "numerics/inconsistency.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using tarvo::concentration_to_variation;
using tarvo::variation_to_concentration;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Every caller converts with these settings.
constexpr double kTolerance = 1e-8;
constexpr int kMaxIterations = 100;

TEST(ConcentrationToVariation, WorkedValues) {
    // By hand: c = 1 gives Gamma(3/2) / Gamma(1/2) = 1/2, and c = 2 gives (3/2 * 1/2) / 2! =
    // 0.375.
    EXPECT_EQ(concentration_to_variation(0.0), 1.0);
    EXPECT_NEAR(concentration_to_variation(0.5), 2.0 / kPi, 1e-15);
    EXPECT_NEAR(concentration_to_variation(0.5), 0.6366197723675814, 1e-15);
    EXPECT_NEAR(concentration_to_variation(1.0), 0.5, 1e-15);
    EXPECT_NEAR(concentration_to_variation(2.0), 0.375, 1e-15);
    EXPECT_EQ(concentration_to_variation(kInf), 0.0);
}

TEST(ConcentrationToVariation, MatchesGammaRatio) {
    // Gamma(c + 1/2) / (Gamma(1/2) Gamma(c + 1)) with tgamma, for c small
    // enough not to overflow.
    for (const double c : {1e-12, 1e-6, 0.01, 0.3, 1.5, 3.0, 10.0, 55.5, 150.0}) {
        SCOPED_TRACE("c=" + std::to_string(c));
        const double expected = std::tgamma(c + 0.5) / (std::tgamma(0.5) * std::tgamma(c + 1.0));
        EXPECT_NEAR(concentration_to_variation(c), expected, 1e-12 * expected);
    }
}

TEST(ConcentrationToVariation, LargeConcentrationFollowsAsymptote) {
    // v = 1 / sqrt(pi c) * (1 - 1 / (8 c) + O(1 / c^2)).
    for (const double c : {1e4, 1e6, 1e9}) {
        SCOPED_TRACE("c=" + std::to_string(c));
        // The dropped term is of order 1e-8 at c = 1e4 and smaller beyond, well inside the
        // relative tolerance of 1e-6.
        const double expected = 1.0 / std::sqrt(kPi * c) * (1.0 - 1.0 / (8.0 * c));
        EXPECT_NEAR(concentration_to_variation(c), expected, 1e-6 * expected);
    }
}

TEST(ConcentrationToVariation, DecreasesFromOneTowardsZero) {
    double previous = concentration_to_variation(0.0);
    for (double c = 1e-9; c < 1e12; c *= 1.7) {
        SCOPED_TRACE("c=" + std::to_string(c));
        const double v = concentration_to_variation(c);
        EXPECT_LT(v, previous);
        EXPECT_GT(v, 0.0);
        previous = v;
    }
}

TEST(VariationToConcentration, WorkedValues) {
    // The search tolerance applies to v, so the error in c is that divided by the slope: about
    // -0.19 at c = 1, hence 1e-8 becomes roughly 5e-8.
    EXPECT_NEAR(variation_to_concentration(0.5, kTolerance, kMaxIterations), 1.0, 5e-8);
    EXPECT_NEAR(variation_to_concentration(0.25, kTolerance, kMaxIterations), 4.8368, 1e-4);
    EXPECT_NEAR(variation_to_concentration(0.1, kTolerance, kMaxIterations), 31.58, 1e-2);
    EXPECT_NEAR(variation_to_concentration(1e-6, kTolerance, kMaxIterations), 3.18e11, 0.01e11);
}

TEST(VariationToConcentration, InvertsConcentrationToVariation) {
    for (const double v : {0.999, 0.9, 0.75, 0.5, 0.3, 0.1, 0.01, 1e-3, 1e-5, 1e-6}) {
        SCOPED_TRACE("v=" + std::to_string(v));
        const double c = variation_to_concentration(v, kTolerance, kMaxIterations);
        // The comparison is made in v because c is about 1 / (pi v^2) for small v: at v = 1e-6, an
        // error of 1e-8 in v is already about 6e9 in c.
        EXPECT_NEAR(concentration_to_variation(c), v, kTolerance);
    }
}

TEST(VariationToConcentration, Ends) {
    // Neither infinity nor 0 lies in the searched range, which starts at 1e-12 and stops at 2^40,
    // so both ends need an answer of their own.
    EXPECT_EQ(variation_to_concentration(0.0, kTolerance, kMaxIterations), kInf);
    EXPECT_EQ(variation_to_concentration(1.0, kTolerance, kMaxIterations), 0.0);
}

TEST(VariationToConcentration, UnbracketedRootGivesOne) {
    // Below about 5.4e-7 even the largest upper end 2^40 has a larger variation,
    // and just below 1 even the lowest concentration 1e-12 has a smaller one.
    for (const double v : {1e-7, 5e-7, 1e-300, 1.0 - 1e-13}) {
        SCOPED_TRACE("v=" + std::to_string(v));
        // The 1.0 is a fallback and not a root, as its own variation is 0.5.
        EXPECT_EQ(variation_to_concentration(v, kTolerance, kMaxIterations), 1.0);
    }
}

TEST(VariationToConcentration, NoIterationsGivesMidpointOfBracket) {
    // For v = 0.25 the bracket search doubles the upper end 1 -> 2 -> 4 -> 8,
    // since the variations at 1, 2 and 4 are 0.5, 0.375 and about 0.273.
    for (const int max_iterations : {0, -1}) {
        SCOPED_TRACE("max_iterations=" + std::to_string(max_iterations));
        // The lower end stays at 1e-12 while the upper end doubles; had it followed to 4, the
        // midpoint would be 6.
        EXPECT_EQ(variation_to_concentration(0.25, kTolerance, max_iterations),
                  0.5 * (8.0 + 1e-12));
    }
}

TEST(Concentration, NegativeConcentrationThrows) {
    // The full text is compared, so rewording the message breaks this test.
    EXPECT_EQ(tarvo_test::inconsistency_message([] { concentration_to_variation(-1.0); }),
              "Error: Concentration parameter cannot be negative.");
}

TEST(Concentration, VariationOutsideUnitIntervalThrows) {
    for (const double v : {1.5, -0.5}) {
        SCOPED_TRACE("v=" + std::to_string(v));
        EXPECT_EQ(tarvo_test::inconsistency_message(
                      [v] { variation_to_concentration(v, kTolerance, kMaxIterations); }),
                  "Error: Variation parameter must be in [0, 1].");
    }
}

}  // namespace
