#include "numerics/value_check.h"

#include <gtest/gtest.h>

#include "numerics/inconsistency.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using tarvo::value_check;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTolerance = 1e-6;  // what every caller passes

struct CheckCase {
    double actual;
    double tracked;
};

std::string describe(const CheckCase& c) {
    return "actual=" + std::to_string(c.actual) + " tracked=" + std::to_string(c.tracked);
}

// The tolerance is absolute up to |actual| = 1 and relative beyond.
TEST(ValueCheck, WithinToleranceReturnsActual) {
    const CheckCase cases[] = {
        {0.5, 0.5},
        {0.5, 0.5000009},
        {-0.5, -0.5000009},
        {0.0, 9e-7},
        {1000.0, 1000.0005},     // effective tolerance 1e-3
        {1000.0, 999.9991},
        {-1000.0, -1000.0009},
        {-4.0e8, -4.0e8 + 350.0},  // effective tolerance 400
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        EXPECT_EQ(value_check(c.actual, c.tracked, kTolerance, true, "S"), c.actual);
    }
}

// A sum of terms of size `magnitude` that nearly cancel keeps their rounding:
// the tolerance is at least 1e-12 of the magnitude, and a difference of a
// whole unit still fails at magnitudes up to about 1e11.
TEST(ValueCheck, ToleranceCoversRoundingOfLargeTerms) {
    struct MagnitudeCase {
        double actual, tracked, magnitude;
        bool passes;
    };
    const MagnitudeCase cases[] = {
        {4.8e-7, 1.9e-6, 6e9, true},    // three edges of weight 1e8: terms near 2e9
        {4.8e-7, 1.9e-6, 0.0, false},   // the same without a magnitude
        {0.5, 0.5 + 5e-3, 6e9, true},
        {0.5, 0.5 + 7e-3, 6e9, false},
        {0.5, 1.5, 1e11, false},
        {1000.0, 1001.0, 1e9, false},
        {kNaN, 1.0, 1e300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe({c.actual, c.tracked}) + " magnitude=" + std::to_string(c.magnitude));
        const std::string message = tarvo_test::inconsistency_message(
            [&] { value_check(c.actual, c.tracked, kTolerance, true, "S", c.magnitude); });
        EXPECT_EQ(message == "(no InconsistentState thrown)", c.passes) << message;
    }
}

TEST(ValueCheck, DisabledComparesNothing) {
    const CheckCase cases[] = {{0.5, 0.7}, {1000.0, 2000.0}, {kNaN, 1.0}, {1.0, kNaN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        const double result = value_check(c.actual, c.tracked, kTolerance, false, "S");
        if (std::isnan(c.actual)) {
            EXPECT_TRUE(std::isnan(result));
        } else {
            EXPECT_EQ(result, c.actual);
        }
    }
}

TEST(ValueCheck, MismatchThrowsWithBothValues) {
    EXPECT_EQ(tarvo_test::inconsistency_message(
                  [] { value_check(0.5, 0.5000011, kTolerance, true, "H_k"); }),
              "Error: H_k does not match the actual value.\nH_k: 0.500001, H_k_actual: 0.5");
}

TEST(ValueCheck, FailuresOutsideToleranceOrWithNaN) {
    const CheckCase cases[] = {
        {0.0, 1.1e-6},
        {1000.0, 1000.0011},
        {-1000.0, -999.9989},
        {kNaN, 1.0},
        {1.0, kNaN},
        {kNaN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        const std::string message = tarvo_test::inconsistency_message(
            [&] { value_check(c.actual, c.tracked, kTolerance, true, "S"); });
        EXPECT_TRUE(tarvo_test::mentions(message, "^Error: S does not match the actual value\\."))
            << message;
    }
}

}  // namespace
