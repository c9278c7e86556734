#include "numerics/neg_binom_at_concentration.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "numerics/log_combinatorics.h"
#include "numerics/log_gamma.h"
#include "numerics/log_neg_binom.h"

namespace tarvo {

namespace {

constexpr double kUnfilled = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

}  // namespace

NegBinomAtConcentration::NegBinomAtConcentration()
    : r_(kUnfilled),
      floored_r_(kUnfilled),
      r_log_r_(kUnfilled),
      poisson_(false),
      log_gamma_top_(kCachedCounts, kUnfilled),
      log_gamma_rest_(kCachedCounts, kUnfilled) {}

void NegBinomAtConcentration::set_concentration(double r) {
    if (same_bits(r, r_)) {
        return;
    }
    r_ = r;
    // The same floor and switch as log_neg_binom.
    floored_r_ = r < kNegBinomConcentrationFloor ? kNegBinomConcentrationFloor : r;
    poisson_ = r > kNegBinomPoissonSwitch;
    r_log_r_ = std::log(floored_r_) * floored_r_;
    for (int k = 0; k < filled_up_to_; ++k) {
        log_gamma_top_[k] = kUnfilled;
        log_gamma_rest_[k] = kUnfilled;
    }
    filled_up_to_ = 0;
}

bool NegBinomAtConcentration::uses_logs(double mean) const {
    return !poisson_ && floored_r_ == floored_r_ && mean > 0.0 &&
           mean < std::numeric_limits<double>::infinity();
}

double NegBinomAtConcentration::log_pmf(int k, double log_mean, double log_mean_plus_r) const {
    const double r = floored_r_;
    if (k == 0) {
        return log_pmf_of_zero(log_mean_plus_r);
    }
    // log_binom(n, k) with n = r + k - 1, in the grouping log_binom uses.
    const double n = r + k - 1.0;
    double top = 0.0;
    double rest = 0.0;
    if (k < kCachedCounts) {
        if (std::isnan(log_gamma_top_[k])) {
            log_gamma_top_[k] = log_gamma(n + 1.0);
            log_gamma_rest_[k] = log_gamma(n - k + 1.0);
            if (k >= filled_up_to_) {
                filled_up_to_ = k + 1;
            }
        }
        top = log_gamma_top_[k];
        rest = log_gamma_rest_[k];
    } else {
        top = log_gamma(n + 1.0);
        rest = log_gamma(n - k + 1.0);
    }
    double log_binomial = (top - log_factorial(k)) - rest;
    if (!std::isfinite(log_binomial)) {
        log_binomial = log_neg_binom_coefficient(r, k);
    }
    return log_binomial + r_log_r_ + k * log_mean - (r + k) * log_mean_plus_r;
}

}  // namespace tarvo
