#pragma once

namespace tarvo {

// Variation v = Gamma(c + 1/2) / (Gamma(1/2) Gamma(c + 1)) of a concentration
// c >= 0: 1 at c = 0, falling towards 0 (about 1 / sqrt(pi c)) as c grows.
// A negative concentration throws InconsistentState.
double concentration_to_variation(double concentration);

// Inverse of concentration_to_variation by bracketing and bisection: +infinity
// for v = 0, 0 for v = 1, and 1.0 when the root cannot be bracketed (v below
// about 5.4e-7 or within about 1.4e-12 of 1). A variation outside [0, 1] throws
// InconsistentState.
double variation_to_concentration(double variation, double tolerance, int max_iterations);

}  // namespace tarvo
