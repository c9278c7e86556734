/*
 * Checks the proposal functions, which move a current value by a random normal step, and the
 * reflection that brings a point back into [0, 1]. Reflection is compared with a closed formula
 * for the distance to the nearest even integer. The proposals are then tested for exact agreement
 * with a hand-built step, for how much of the random stream they use, for staying in their support
 * and for returning the current value at step 0. Generators with fixed seeds make each run
 * repeatable.
 */
#include "numerics/proposals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "numerics/distributions.h"

namespace {

using tarvo::reflect_into_unit_interval;
using tarvo::Rng;

// Reflection at 0 and 1 folds the line with period 2: a point lands at its
// distance from the nearest even integer.
double distance_to_nearest_even(double x) { return std::fabs(x - 2.0 * std::round(x / 2.0)); }

TEST(ReflectIntoUnitInterval, WorkedValues) {
    EXPECT_NEAR(reflect_into_unit_interval(1.2), 0.8, 1e-15);
    EXPECT_NEAR(reflect_into_unit_interval(-0.3), 0.3, 1e-15);
    EXPECT_EQ(reflect_into_unit_interval(1.0), 1.0);
    // The nearest even integer is -2, at distance 0.5; adding 2 only once would leave -0.5.
    EXPECT_EQ(reflect_into_unit_interval(-2.5), 0.5);  // so far out that x + 2 < 0
    EXPECT_EQ(reflect_into_unit_interval(0.0), 0.0);
    EXPECT_EQ(reflect_into_unit_interval(2.0), 0.0);
    EXPECT_EQ(reflect_into_unit_interval(-1.0), 1.0);
}

TEST(ReflectIntoUnitInterval, FoldsTheLineWithPeriodTwo) {
    // The extra 1e-3 keeps the points from falling only on multiples of 1/16, which doubles hold
    // exactly.
    for (double x = -9.0; x <= 9.0; x += 0.0625 + 1e-3) {
        SCOPED_TRACE("x=" + std::to_string(x));
        const double y = reflect_into_unit_interval(x);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 1.0);
        EXPECT_NEAR(y, distance_to_nearest_even(x), 1e-14);
    }
    // Far out, where x + 2 is itself far below 0 or rounds to a large value.
    for (const double x : {-4.0, -4.000000000000001, -1e6 - 0.25, 1e6 + 0.25, -1e-300, 1e17}) {
        SCOPED_TRACE("x=" + std::to_string(x));
        const double y = reflect_into_unit_interval(x);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 1.0);
        // The tolerance grows with |x| as the spacing of doubles does: near 1e6 about 1e-9 is
        // allowed.
        EXPECT_NEAR(y, distance_to_nearest_even(x), 1e-15 * std::fabs(x) + 1e-15);
    }
}

TEST(UniformProposal, ZeroStepKeepsCurrentValue) {
    Rng rng(1);
    for (const double current : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE("current=" + std::to_string(current));
        for (int i = 0; i < 100; ++i) {
            // Equality is exact, and the end points 0 and 1 must stay put as well, so reflection
            // may not disturb a point already on the boundary.
            ASSERT_EQ(tarvo::uniform_proposal(rng, current, 0.0), current);
        }
    }
}

TEST(UniformProposal, IsReflectedNormalStep) {
    Rng rng(5);
    // The copy starts in the same state, so the deviate drawn from it below is the one
    // uniform_proposal draws from rng.
    Rng copy = rng;
    for (int i = 0; i < 1000; ++i) {
        const double current = i / 999.0;
        // Current values run from 0 to 1 inclusive and steps from 0.05 to 1.5, so both small moves
        // and reflections occur.
        const double step = 0.05 * (1 + i % 30);
        const double expected =
            reflect_into_unit_interval(tarvo::standard_normal(copy) * step + current);
        ASSERT_EQ(tarvo::uniform_proposal(rng, current, step), expected) << "draw " << i;
    }
}

// Every proposal draws exactly one normal deviate, so a chain's stream does not
// depend on which proposal it made.
TEST(Proposals, EachConsumesOneNormalDeviate) {
    const struct {
        const char* name;
        std::function<double(Rng&)> propose;
    } proposals[] = {
        {"uniform", [](Rng& g) { return tarvo::uniform_proposal(g, 0.3, 0.05); }},
        {"positive_uniform", [](Rng& g) { return tarvo::positive_uniform_proposal(g, 2.0, 0.5); }},
        {"half_cauchy", [](Rng& g) { return tarvo::half_cauchy_proposal(g, 1.5, 2.0, 0.05); }},
        {"cauchy", [](Rng& g) { return tarvo::cauchy_proposal(g, -1.0, 0.5, 2.0, 0.05); }},
        {"exponential", [](Rng& g) { return tarvo::exponential_proposal(g, 0.7, 1.0, 0.05); }},
    };
    for (const auto& p : proposals) {
        SCOPED_TRACE(p.name);
        Rng rng(77);
        Rng copy = rng;
        for (int i = 0; i < 200; ++i) {
            p.propose(rng);
            tarvo::standard_normal(copy);
        }
        // Equal generator states mean equal consumption. Counting raw outputs would not do,
        // because the polar method behind a normal deviate rejects some attempts and uses a
        // varying number.
        EXPECT_EQ(rng, copy);
    }
}

TEST(Proposals, StayInTheirSupportUnderLargeSteps) {
    Rng rng(2718);
    for (const double step : {0.05, 1.0, 10.0, 1e6}) {
        SCOPED_TRACE("step=" + std::to_string(step));
        for (const double current : {0.0, 0.5, 1.0}) {
            for (int i = 0; i < 2000; ++i) {
                const double u = tarvo::uniform_proposal(rng, current, step);
                // A comparison with NaN is false, so these bounds reject NaN too.
                ASSERT_GE(u, 0.0);
                ASSERT_LE(u, 1.0);
                // Only the lower bound is checked, because this proposal is not confined to values
                // up to 1.
                ASSERT_GE(tarvo::positive_uniform_proposal(rng, current, step), 0.0);
            }
        }
    }
    // Started at probability 0 the exponential walk is reflected there.
    for (int i = 0; i < 20000; ++i) {
        // About half the steps from probability 0 point below it, and without reflection the
        // inverse CDF -ln(1 - u) would turn a negative u into a negative value.
        ASSERT_GE(tarvo::exponential_proposal(rng, 0.0, 1.0, 0.05), 0.0);
        ASSERT_GE(tarvo::half_cauchy_proposal(rng, 0.0, 1.0, 0.05), 0.0);
    }
}

TEST(Proposals, ZeroStepThroughCdfReturnsCurrentValue) {
    Rng rng(3);
    for (const double x : {0.0, 0.4, 2.0, 15.0}) {
        SCOPED_TRACE("x=" + std::to_string(x));
        // Going to a probability and back magnifies rounding by the slope of the inverse CDF,
        // which grows like x^2 for the Cauchy shapes and like e^(x / 1.5) for the exponential. At
        // x = 15 that allows about 2.3e-11 and 2.2e-10.
        EXPECT_NEAR(tarvo::half_cauchy_proposal(rng, x, 2.0, 0.0), x, 1e-13 * (1.0 + x * x));
        EXPECT_NEAR(tarvo::cauchy_proposal(rng, x, 1.0, 2.0, 0.0), x, 1e-13 * (1.0 + x * x));
        EXPECT_NEAR(tarvo::exponential_proposal(rng, x, 1.5, 0.0), x, 1e-14 * std::exp(x / 1.5));
    }
}

}  // namespace
