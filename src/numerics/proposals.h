#pragma once

#include "numerics/random.h"

namespace tarvo {

// Random-walk proposals for the continuous parameters. Each draws one normal
// step of standard deviation `step` from `rng`.

// Folds a point of the real line into [0, 1] by reflection at 0 and 1.
double reflect_into_unit_interval(double x);

// Gaussian walk on [0, 1] with reflecting ends, from the current value.
double uniform_proposal(Rng& rng, double current, double step);

// Gaussian walk on [0, infinity) reflected at 0.
double positive_uniform_proposal(Rng& rng, double current, double step);

// Walks on the probability scale of a distribution: map x through its CDF,
// take a uniform_proposal step there and map back through the inverse CDF.
// The step is symmetric on that scale.
double half_cauchy_proposal(Rng& rng, double x, double scale, double step);
double cauchy_proposal(Rng& rng, double x, double location, double scale, double step);
double exponential_proposal(Rng& rng, double x, double scale, double step);

}  // namespace tarvo
