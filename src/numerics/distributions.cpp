/*
 * Closed-form distribution functions of the half-Cauchy, Cauchy and exponential, with their
 * inverses. The scale divides on the way to a probability and multiplies on the way back.
 */
#include "numerics/distributions.h"

#include <cmath>
#include <limits>

namespace tarvo {

namespace {
constexpr double kPi = 3.141592653589793;
}

double half_cauchy_cdf(double x, double scale) {
    const double a = std::atan(x / scale);
    return (a + a) / kPi;
}

double half_cauchy_inv_cdf(double p, double scale) { return std::tan(p * kPi * 0.5) * scale; }

double cauchy_cdf(double x, double location, double scale) {
    return std::atan((x - location) / scale) / kPi + 0.5;
}

double cauchy_inv_cdf(double p, double location, double scale) {
    return std::tan((p - 0.5) * kPi) * scale + location;
}

double exponential_cdf(double x, double scale) {
    if (x <= 0.0) {
        return 0.0;
    }
    return 1.0 - std::exp(-x / scale);
}

double exponential_inv_cdf(double p, double scale) {
    if (p >= 1.0) {
        // Returned directly because the logarithm below would be taken of zero or a negative
        // number.
        return std::numeric_limits<double>::infinity();
    }
    if (p <= 0.0) {
        return 0.0;
    }
    // The scale is the mean, not the rate: p = 0.5 with scale 2 gives about 1.386.
    return std::log(1.0 - p) * (-scale);
}

}  // namespace tarvo
