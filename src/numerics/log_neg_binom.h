#pragma once

namespace tarvo {

// Concentrations below the floor are raised to it; above the switch the
// Poisson limit is used.
inline constexpr double kNegBinomConcentrationFloor = 1e-12;
inline constexpr double kNegBinomPoissonSwitch = 1e12;

// Log-probability of the count k under the negative binomial with mean `mean`
// and concentration (size) r:
//   P(k) = C(k + r - 1, k) (r / (r + mean))^r (mean / (r + mean))^k.
// A concentration below 1e-12 is raised to 1e-12; above 1e12 the Poisson limit
// is used. Negative counts have probability 0, and a zero mean puts all mass
// on k = 0.
double log_neg_binom(int k, double mean, double r);

// The Poisson limit, ln P(x) = x ln(mean) - mean - ln x!, from the mean's
// logarithm and the count's log-factorial; log_neg_binom's limit is this one.
inline double log_poisson(double x, double mean, double log_mean, double log_x_factorial) {
    return x * log_mean - mean - log_x_factorial;
}

// The same for a real-valued count x (block counts built from real weights).
double log_neg_binom(double x, double mean, double r);

// ln P(0) = r ln(r / (r + mean)) under the same rules (floor, Poisson limit
// -mean, 0 for a zero mean), evaluated as -r log1p(mean / r).
double log_neg_binom_zero(double mean, double r);

// ln P(1) - ln P(0) = ln(r mean / (r + mean)) under the same rules (the Poisson
// limit ln(mean); -infinity for a zero mean).
double log_neg_binom_one_over_zero(double mean, double r);

// ln C(r + k - 1, k), the coefficient of the count, in the form of log_binom;
// where that is not finite (a concentration so small against the count that
// r is lost in r + k - 1 and the last log-gamma argument rounds to 0), as
// ln Gamma(r + k) - ln Gamma(k + 1) - ln Gamma(r), which stays finite. Chains
// at ordinary parameters never take the second form, so they keep their bits.
double log_neg_binom_coefficient(double r, double k);

}  // namespace tarvo
