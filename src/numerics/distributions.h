#pragma once

namespace tarvo {

// Cumulative distribution functions and their inverses, used to run random
// walks on the probability scale (see proposals.h).

double half_cauchy_cdf(double x, double scale);
double half_cauchy_inv_cdf(double p, double scale);

double cauchy_cdf(double x, double location, double scale);
double cauchy_inv_cdf(double p, double location, double scale);

// 0 for x <= 0.
double exponential_cdf(double x, double scale);
// 0 for p <= 0 and +infinity for p >= 1.
double exponential_inv_cdf(double p, double scale);

}  // namespace tarvo
