/*
 * Keeps the parts of the negative binomial log-probability that depend on the concentration alone,
 * in a current and a previous slot. Setting a concentration picks or refills a slot, and
 * coefficients are then added as counts are asked for. A concentration must be set before
 * evaluating, since a new object holds NaN.
 */
#include "numerics/neg_binom_at_concentration.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "numerics/log_combinatorics.h"
#include "numerics/log_gamma.h"
#include "numerics/log_neg_binom.h"

namespace tarvo {

namespace {

constexpr double kUnfilled = std::numeric_limits<double>::quiet_NaN();

// Unlike ==, this matches a NaN with an identical NaN and tells 0.0 from -0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

}  // namespace

NegBinomAtConcentration::AtConcentration::AtConcentration()
    : r(kUnfilled),
      floored_r(kUnfilled),
      r_log_r(kUnfilled),
      poisson(false),
      coefficients(kCachedCounts, kUnfilled) {}

void NegBinomAtConcentration::AtConcentration::reset(double r_arg) {
    r = r_arg;
    // The same floor and switch as log_neg_binom.
    floored_r = r < kNegBinomConcentrationFloor ? kNegBinomConcentrationFloor : r;
    poisson = r > kNegBinomPoissonSwitch;
    r_log_r = std::log(floored_r) * floored_r;
    // Clearing ends at the highest count filled: after counts up to 5 it touches 6 entries, not
    // the whole array.
    for (int k = 0; k < filled_up_to; ++k) {
        coefficients[k] = kUnfilled;
    }
    filled_up_to = 0;
}

NegBinomAtConcentration::NegBinomAtConcentration() = default;

void NegBinomAtConcentration::set_concentration(double r) {
    if (same_bits(r, current_.r)) {
        return;
    }
    // The sequence r1, r2, r1 finds the first set again after this swap; a third value overwrites
    // the older slot.
    std::swap(current_, previous_);
    if (!same_bits(r, current_.r)) {
        current_.reset(r);
    }
}

bool NegBinomAtConcentration::uses_logs(double mean) const {
    // The self-comparison is false only for NaN, which excludes a concentration not yet set.
    return !current_.poisson && current_.floored_r == current_.floored_r && mean > 0.0 &&
           mean < std::numeric_limits<double>::infinity();
}

double NegBinomAtConcentration::coefficient_of(int k) const {
    const double r = current_.floored_r;
    // log_binom(n, k) with n = r + k - 1, in the grouping log_binom uses.
    const double n = r + k - 1.0;
    const double log_binomial = (log_gamma(n + 1.0) - log_factorial(k)) - log_gamma(n - k + 1.0);
    if (!std::isfinite(log_binomial)) {
        return log_neg_binom_coefficient(r, k);
    }
    return log_binomial;
}

double NegBinomAtConcentration::keep_coefficient(int k) const {
    AtConcentration& at = current_;
    at.coefficients[k] = coefficient_of(k);
    if (k >= at.filled_up_to) {
        at.filled_up_to = k + 1;
    }
    return at.coefficients[k];
}

}  // namespace tarvo
