#include "numerics/value_check.h"

#include <gtest/gtest.h>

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

TEST(ValueCheckDeathTest, MismatchReportsBothValuesAndEndsProcess) {
    EXPECT_EXIT(value_check(0.5, 0.5000011, kTolerance, true, "H_k"), testing::ExitedWithCode(1),
                "Error: H_k does not match the actual value\\.\n"
                "H_k: 0\\.500001, H_k_actual: 0\\.5\n");
}

TEST(ValueCheckDeathTest, FailuresOutsideToleranceOrWithNaN) {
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
        EXPECT_EXIT(value_check(c.actual, c.tracked, kTolerance, true, "S"),
                    testing::ExitedWithCode(1), "Error: S does not match the actual value\\.");
    }
}

}  // namespace
