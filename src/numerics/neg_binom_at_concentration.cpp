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

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

}  // namespace

NegBinomAtConcentration::AtConcentration::AtConcentration()
    : r(kUnfilled),
      floored_r(kUnfilled),
      r_log_r(kUnfilled),
      poisson(false),
      log_gamma_top(kCachedCounts, kUnfilled),
      log_gamma_rest(kCachedCounts, kUnfilled) {}

void NegBinomAtConcentration::AtConcentration::reset(double r_arg) {
    r = r_arg;
    // The same floor and switch as log_neg_binom.
    floored_r = r < kNegBinomConcentrationFloor ? kNegBinomConcentrationFloor : r;
    poisson = r > kNegBinomPoissonSwitch;
    r_log_r = std::log(floored_r) * floored_r;
    for (int k = 0; k < filled_up_to; ++k) {
        log_gamma_top[k] = kUnfilled;
        log_gamma_rest[k] = kUnfilled;
    }
    filled_up_to = 0;
}

NegBinomAtConcentration::NegBinomAtConcentration() = default;

void NegBinomAtConcentration::set_concentration(double r) {
    if (same_bits(r, current_.r)) {
        return;
    }
    std::swap(current_, previous_);
    if (!same_bits(r, current_.r)) {
        current_.reset(r);
    }
}

bool NegBinomAtConcentration::uses_logs(double mean) const {
    return !current_.poisson && current_.floored_r == current_.floored_r && mean > 0.0 &&
           mean < std::numeric_limits<double>::infinity();
}

double NegBinomAtConcentration::log_pmf(int k, double log_mean, double log_mean_plus_r) const {
    AtConcentration& at = current_;
    const double r = at.floored_r;
    if (k == 0) {
        return log_pmf_of_zero(log_mean_plus_r);
    }
    // log_binom(n, k) with n = r + k - 1, in the grouping log_binom uses.
    const double n = r + k - 1.0;
    double top = 0.0;
    double rest = 0.0;
    if (k < kCachedCounts) {
        if (std::isnan(at.log_gamma_top[k])) {
            at.log_gamma_top[k] = log_gamma(n + 1.0);
            at.log_gamma_rest[k] = log_gamma(n - k + 1.0);
            if (k >= at.filled_up_to) {
                at.filled_up_to = k + 1;
            }
        }
        top = at.log_gamma_top[k];
        rest = at.log_gamma_rest[k];
    } else {
        top = log_gamma(n + 1.0);
        rest = log_gamma(n - k + 1.0);
    }
    double log_binomial = (top - log_factorial(k)) - rest;
    if (!std::isfinite(log_binomial)) {
        log_binomial = log_neg_binom_coefficient(r, k);
    }
    return log_binomial + at.r_log_r + k * log_mean - (r + k) * log_mean_plus_r;
}

}  // namespace tarvo
