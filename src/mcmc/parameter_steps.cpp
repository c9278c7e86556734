/*
 * Holds the random-walk step sizes and retunes them from the acceptance counts gathered between
 * calls of adapt, by ever smaller corrections.
 */
#include "mcmc/parameter_steps.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

ParameterSteps::ParameterSteps(double density_step, double variation_step) {
    for (int k = 0; k < kNumContinuousParameters; ++k) {
        const auto parameter = static_cast<ContinuousParameter>(k);
        const bool is_density = parameter == ContinuousParameter::density_in ||
                                parameter == ContinuousParameter::density_out;
        steps_[k] = is_density ? density_step : variation_step;
    }
}

void ParameterSteps::adapt() {
    ++rounds_;
    const double gain = 1.0 / std::sqrt(static_cast<double>(rounds_));
    for (int k = 0; k < kNumContinuousParameters; ++k) {
        // With no proposals the rate would be 0/0 and turn the step into NaN.
        if (proposed_[k] == 0) {
            continue;
        }
        const double rate = static_cast<double>(accepted_[k]) / static_cast<double>(proposed_[k]);
        // In round 1 the gain is 1: 30 accepted of 40 gives exp(0.75 - 0.44), about 1.36, so 0.05
        // becomes about 0.068.
        const double tuned = steps_[k] * std::exp(gain * (rate - kTargetAcceptance));
        steps_[k] = std::clamp(tuned, kMinimumStep, kMaximumStep);
        proposed_[k] = 0;
        accepted_[k] = 0;
    }
}

}  // namespace tarvo
