#include "numerics/log_beta.h"

#include <algorithm>
#include <cmath>

#include "numerics/log_gamma.h"

namespace tarvo {

namespace {

constexpr double kLogSqrtTwoPi = 0.91893853320467274178;

// Stirling's correction ln Gamma(x) - [(x - 1/2) ln x - x + ln sqrt(2 pi)]
// for x >= 10, from its asymptotic series sum B_2k / (2k (2k - 1) x^(2k - 1));
// the first omitted term is below 1e-15 there.
double stirling_correction(double x) {
    const double inverse = 1.0 / x;
    const double z = inverse * inverse;
    return inverse *
           (1.0 / 12.0 +
            z * (-1.0 / 360.0 +
                 z * (1.0 / 1260.0 +
                      z * (-1.0 / 1680.0 + z * (1.0 / 1188.0 + z * (-691.0 / 360360.0))))));
}

}  // namespace

// With p <= q, as R's lbeta does: Stirling's formula for both large
// arguments, so that the leading terms cancel analytically; for a large q
// alone, ln Gamma(q) - ln Gamma(p + q) by Stirling with the difference of
// the logarithms taken as log1p(-p / (p + q)).
double log_beta(double a, double b) {
    const double p = std::min(a, b);
    const double q = std::max(a, b);
    const double sum = p + q;
    if (p >= 10.0) {
        const double correction =
            stirling_correction(p) + stirling_correction(q) - stirling_correction(sum);
        return -0.5 * std::log(q) + kLogSqrtTwoPi + correction + (p - 0.5) * std::log(p / sum) +
               q * std::log1p(-p / sum);
    }
    if (q >= 10.0) {
        const double correction = stirling_correction(q) - stirling_correction(sum);
        return log_gamma(p) + correction + p - p * std::log(sum) +
               (q - 0.5) * std::log1p(-p / sum);
    }
    return log_gamma(p) + log_gamma(q) - log_gamma(sum);
}

}  // namespace tarvo
