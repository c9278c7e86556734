/*
 * Evaluates negative binomial log-probabilities for integer and real counts through one template,
 * with short forms for a count of zero and for the ratio of one to zero. They share one
 * concentration floor and one Poisson switch, so their results describe the same distribution.
 */
#include "numerics/log_neg_binom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/log_combinatorics.h"
#include "numerics/log_gamma.h"

namespace tarvo {

namespace {

// Shared by both overloads. `log_count_factorial` gives ln(count!) for the
// Poisson limit and is only evaluated there.
template <typename Count, typename LogCountFactorial>
double log_neg_binom_impl(Count count, double mean, double r,
                          LogCountFactorial log_count_factorial) {
    if (count < 0) {
        return -std::numeric_limits<double>::infinity();
    }
    // Settled before log(mean) is taken: at count 0 the product 0 * -infinity would be NaN.
    if (mean == 0.0) {
        return count == 0 ? 0.0 : -std::numeric_limits<double>::infinity();
    }
    if (r < kNegBinomConcentrationFloor) {
        r = kNegBinomConcentrationFloor;
    } else if (r > kNegBinomPoissonSwitch) {
        return log_poisson(static_cast<double>(count), mean, std::log(mean), log_count_factorial());
    }
    return log_neg_binom_coefficient(r, count) + std::log(r) * r + count * std::log(mean) -
           (r + count) * std::log(mean + r);
}

}  // namespace

double log_neg_binom_coefficient(double r, double k) {
    // With r = 1e-12 and k = 1e6, r + k - 1 rounds to k - 1, the last log-gamma is taken at 0 and
    // is infinite, and the second form takes over.
    const double coefficient = log_binom(r + k - 1.0, k);
    if (std::isfinite(coefficient)) {
        return coefficient;
    }
    return (log_gamma(r + k) - log_gamma(k + 1.0)) - log_gamma(r);
}

double log_neg_binom_zero(double mean, double r) {
    if (mean == 0.0) {
        return 0.0;
    }
    r = std::max(r, kNegBinomConcentrationFloor);
    // log1p keeps a mean / r far below 1, which forming 1 + mean / r would round away.
    return r > kNegBinomPoissonSwitch ? -mean : -r * std::log1p(mean / r);
}

double log_neg_binom_one_over_zero(double mean, double r) {
    if (mean == 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    r = std::max(r, kNegBinomConcentrationFloor);
    return r > kNegBinomPoissonSwitch ? std::log(mean) : std::log(r * mean / (r + mean));
}

double log_neg_binom(int k, double mean, double r) {
    return log_neg_binom_impl(k, mean, r, [k] { return log_factorial(k); });
}

double log_neg_binom(double x, double mean, double r) {
    return log_neg_binom_impl(x, mean, r, [x] { return log_gamma(1.0 + x); });
}

}  // namespace tarvo
