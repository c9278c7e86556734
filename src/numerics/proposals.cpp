/*
 * Makes a random-walk proposal by adding one normal step to the current value and folding the
 * result back into range. The distribution-based proposals do this on the CDF scale by way of
 * uniform_proposal, so the same location and scale must serve both the forward and the inverse
 * mapping.
 */
#include "numerics/proposals.h"

#include <cmath>

#include "numerics/distributions.h"

namespace tarvo {

namespace {

// A normal deviate with mean 0 and standard deviation `step`.
double normal_step(Rng& rng, double step) { return standard_normal(rng) * step + 0.0; }

}  // namespace

double reflect_into_unit_interval(double x) {
    // Folding has period 2, so the shift changes no result and spares small negative x the
    // correction below: x = -0.3 gives t = 1.7 and returns 0.3.
    const double t = x + 2.0;
    double y = std::fmod(t, 2.0);
    if (y < 0.0) {
        y += 2.0;  // a step so large that t < 0 still lands in [0, 2)
    }
    return y > 1.0 ? 2.0 - y : y;
}

double uniform_proposal(Rng& rng, double current, double step) {
    return reflect_into_unit_interval(normal_step(rng, step) + current);
}

double positive_uniform_proposal(Rng& rng, double current, double step) {
    return std::fabs(normal_step(rng, step) + current);
}

double half_cauchy_proposal(Rng& rng, double x, double scale, double step) {
    return half_cauchy_inv_cdf(uniform_proposal(rng, half_cauchy_cdf(x, scale), step), scale);
}

double cauchy_proposal(Rng& rng, double x, double location, double scale, double step) {
    return cauchy_inv_cdf(uniform_proposal(rng, cauchy_cdf(x, location, scale), step), location,
                          scale);
}

double exponential_proposal(Rng& rng, double x, double scale, double step) {
    return exponential_inv_cdf(uniform_proposal(rng, exponential_cdf(x, scale), step), scale);
}

}  // namespace tarvo
