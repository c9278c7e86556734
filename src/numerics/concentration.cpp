/*
 * Converts between a concentration and its variation. The forward map is a closed form; the
 * inverse brackets the root by doubling and then bisects, calling the forward map at each step and
 * relying on it falling as the concentration grows.
 */
#include "numerics/concentration.h"

#include <cmath>
#include <limits>

#include "numerics/inconsistent_state.h"
#include "numerics/log_combinatorics.h"

namespace tarvo {

namespace {
constexpr double kLowestConcentration = 1e-12;
constexpr int kMaxBracketDoublings = 40;
}  // namespace

double concentration_to_variation(double concentration) {
    if (concentration < 0.0) {
        throw InconsistentState("Error: Concentration parameter cannot be negative.");
    }
    if (concentration == 0.0) {
        return 1.0;
    }
    if (std::fabs(concentration) > std::numeric_limits<double>::max()) {
        return 0.0;
    }
    // With n = c - 1/2 and k = -1/2 the log-gammas fall at c + 1/2, 1/2 and c + 1; c = 1 gives
    // 0.5.
    return std::exp(log_binom(concentration - 0.5, -0.5));
}

double variation_to_concentration(double variation, double tolerance, int max_iterations) {
    if (variation == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    if (variation == 1.0) {
        return 0.0;
    }
    if (variation < 0.0 || variation > 1.0) {
        throw InconsistentState("Error: Variation parameter must be in [0, 1].");
    }

    double lo = kLowestConcentration;
    double f_lo = concentration_to_variation(lo) - variation;
    double hi = 1.0;
    double f_hi = concentration_to_variation(hi) - variation;
    // For a variation of 0.3, hi = 1 gives 0.5 and hi = 2 gives 0.375, so hi stops at 4, about
    // 0.273.
    for (int doublings = 0; f_hi > 0.0 && doublings < kMaxBracketDoublings; ++doublings) {
        hi = hi + hi;
        f_hi = concentration_to_variation(hi) - variation;
    }
    if (f_hi * f_lo > 0.0) {
        return 1.0;
    }

    for (int j = 0;; ++j) {
        const double mid = 0.5 * (hi + lo);
        if (j >= max_iterations) {
            return mid;
        }
        const double g = concentration_to_variation(mid) - variation;
        if (std::fabs(g) <= tolerance) {
            return mid;
        }
        // A sign change puts the root in [lo, mid]. Only f_lo is carried along, as f_hi is not
        // read again.
        if (f_lo * g <= 0.0) {
            hi = mid;
        } else {
            lo = mid;
            f_lo = g;
        }
    }
}

}  // namespace tarvo
