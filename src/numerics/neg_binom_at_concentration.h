#pragma once

#include <cmath>
#include <vector>

namespace tarvo {

// log_neg_binom(k, mean, r) for integer counts k at one concentration r, with
// the same bits, for callers that evaluate many counts and means at the same
// r. The coefficient ln C(r + k - 1, k), which depends only on k and r, is
// kept per count (below kCachedCounts, filled on first use), for the current
// concentration and for the previous one, so that returning to it (a rejected
// parameter step) finds them again; log(r) r is kept once; the caller may pass
// in the two logarithms of the mean when it keeps them itself.
class NegBinomAtConcentration {
public:
    static constexpr int kCachedCounts = 1 << 12;

    NegBinomAtConcentration();

    // Evaluates at concentration r from now on; free when r keeps its bits.
    void set_concentration(double r);
    double concentration() const { return current_.r; }
    // True where the concentration is past the Poisson switch, so that
    // log_neg_binom takes its Poisson limit.
    bool poisson() const { return current_.poisson; }

    // True where the logarithm form below applies: a positive, finite mean
    // and a concentration up to the Poisson switch.
    bool uses_logs(double mean) const;
    // The concentration the logarithm form uses (raised to the floor).
    double floored_concentration() const { return current_.floored_r; }

    // Same bits as log_neg_binom(k, mean, concentration()) for k >= 0 where
    // uses_logs(mean), given log_mean = log(mean) and
    // log_mean_plus_r = log(mean + floored_concentration()).
    double log_pmf(int k, double log_mean, double log_mean_plus_r) const {
        if (k == 0) {
            return log_pmf_of_zero(log_mean_plus_r);
        }
        double coefficient = 0.0;
        if (k < kCachedCounts) {
            coefficient = current_.coefficients[k];
            if (std::isnan(coefficient)) {
                coefficient = keep_coefficient(k);
            }
        } else {
            coefficient = coefficient_of(k);
        }
        const double r = current_.floored_r;
        return coefficient + current_.r_log_r + k * log_mean - (r + k) * log_mean_plus_r;
    }
    // The same at k = 0: a single logarithm of the mean enters.
    double log_pmf_of_zero(double log_mean_plus_r) const {
        return current_.r_log_r - current_.floored_r * log_mean_plus_r;
    }

private:
    // Everything kept for one concentration.
    struct AtConcentration {
        AtConcentration();
        // Takes concentration r and drops the kept log-gamma values.
        void reset(double r);

        double r;
        double floored_r;
        double r_log_r;
        bool poisson;
        // coefficient_of(k) per count (NaN: not yet evaluated).
        std::vector<double> coefficients;
        int filled_up_to = 0;
    };

    // ln C(r + k - 1, k) at the floored concentration, in the grouping of
    // log_binom, or log_neg_binom_coefficient where that is not finite.
    double coefficient_of(int k) const;
    double keep_coefficient(int k) const;

    mutable AtConcentration current_;
    AtConcentration previous_;
};

}  // namespace tarvo
