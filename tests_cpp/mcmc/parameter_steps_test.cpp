#include <gtest/gtest.h>

#include <cmath>

#include "mcmc/chain_fixtures.h"
#include "mcmc/mcmc.h"
#include "mcmc/parameter_steps.h"
#include "numerics/distributions.h"

namespace {

using tarvo::ContinuousParameter;
using tarvo::ParameterSteps;

void count_many(ParameterSteps& steps, ContinuousParameter parameter, int proposed, int accepted) {
    for (int k = 0; k < proposed; ++k) {
        steps.count(parameter, k < accepted);
    }
}

TEST(ParameterSteps, StartAtTheFixedSteps) {
    const ParameterSteps steps;
    for (int k = 0; k < tarvo::kNumContinuousParameters; ++k) {
        EXPECT_EQ(steps.step(static_cast<ContinuousParameter>(k)), 0.05);
    }
}

// A step grows when its moves are accepted more often than the target rate,
// shrinks when less often, stays when none were proposed, and every call
// starts its counts again.
TEST(ParameterSteps, AdaptTowardsTheTargetRate) {
    ParameterSteps steps;
    count_many(steps, ContinuousParameter::density_in, 100, 100);
    count_many(steps, ContinuousParameter::density_out, 100, 0);
    count_many(steps, ContinuousParameter::variation_in, 100, 44);
    steps.adapt();
    EXPECT_DOUBLE_EQ(steps.step(ContinuousParameter::density_in), 0.05 * std::exp(0.56));
    EXPECT_DOUBLE_EQ(steps.step(ContinuousParameter::density_out), 0.05 * std::exp(-0.44));
    EXPECT_DOUBLE_EQ(steps.step(ContinuousParameter::variation_in), 0.05);
    EXPECT_EQ(steps.step(ContinuousParameter::variation_out), 0.05);

    const double density_in = steps.step(ContinuousParameter::density_in);
    steps.adapt();  // nothing counted since the last call
    EXPECT_EQ(steps.step(ContinuousParameter::density_in), density_in);

    // The second round's gain is 1/sqrt(2).
    count_many(steps, ContinuousParameter::density_in, 10, 0);
    steps.adapt();
    EXPECT_DOUBLE_EQ(steps.step(ContinuousParameter::density_in),
                     density_in * std::exp(-0.44 / std::sqrt(3.0)));
}

TEST(ParameterSteps, StayWithinTheirBounds) {
    ParameterSteps steps;
    for (int round = 0; round < 20000; ++round) {
        count_many(steps, ContinuousParameter::density_in, 1, 1);
        count_many(steps, ContinuousParameter::density_out, 1, 0);
        steps.adapt();
    }
    EXPECT_EQ(steps.step(ContinuousParameter::density_in), ParameterSteps::kMaximumStep);
    EXPECT_EQ(steps.step(ContinuousParameter::density_out), ParameterSteps::kMinimumStep);
}

// A chain's parameter moves count their outcomes and take the tuned step: a
// density's moves on its distribution-function scale are normal with that
// standard deviation (far from the reflecting ends).
TEST(ParameterSteps, ChainMovesTakeTheTunedStep) {
    tarvo_test::ChainOptions options;
    options.assortative = false;
    options.variation_in_fixed = true;
    options.variation_out_fixed = true;
    options.degree_correction_fixed = true;
    options.variation_in = 0.3;
    tarvo::MCMC chain = tarvo_test::make_chain(tarvo_test::random_graph(10, 0.4, 2, 0.2, 12),
                                               {0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, options);
    ASSERT_EQ(chain.free_parameters, std::vector<std::string>{"density_in"});
    for (int round = 0; round < 40; ++round) {
        count_many(chain.parameter_steps, ContinuousParameter::density_in, 1, 0);
        chain.parameter_steps.adapt();
    }
    const double step = chain.parameter_steps.step(ContinuousParameter::density_in);
    ASSERT_LT(step, 0.01);

    // beta is 0 before the first sweep: every proposal is accepted and counted.
    const int calls = 400;
    double sum_of_squares = 0.0;
    for (int call = 0; call < calls; ++call) {
        const double before = tarvo::exponential_cdf(chain.density_in, 1.0);
        chain.propose_parameter_move();
        const double change = tarvo::exponential_cdf(chain.density_in, 1.0) - before;
        ASSERT_LT(std::abs(change), 6 * step) << "call " << call;
        sum_of_squares += change * change;
    }
    EXPECT_NEAR(std::sqrt(sum_of_squares / calls), step, 0.15 * step);
    chain.parameter_steps.adapt();
    EXPECT_GT(chain.parameter_steps.step(ContinuousParameter::density_in), step);
}

}  // namespace
