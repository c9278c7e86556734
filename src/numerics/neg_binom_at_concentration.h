#pragma once

#include <vector>

namespace tarvo {

// log_neg_binom(k, mean, r) for integer counts k at one concentration r, with
// the same bits, for callers that evaluate many counts and means at the same
// r. The two log-gamma values that depend only on k and r are kept per count
// (below kCachedCounts, filled on first use), for the current concentration
// and for the previous one, so that returning to it (a rejected parameter
// step) finds them again; log(r) r is kept once; the caller may pass in the
// two logarithms of the mean when it keeps them itself.
class NegBinomAtConcentration {
public:
    static constexpr int kCachedCounts = 1 << 12;

    NegBinomAtConcentration();

    // Evaluates at concentration r from now on; free when r keeps its bits.
    void set_concentration(double r);
    double concentration() const { return current_.r; }

    // True where the logarithm form below applies: a positive, finite mean
    // and a concentration up to the Poisson switch.
    bool uses_logs(double mean) const;
    // The concentration the logarithm form uses (raised to the floor).
    double floored_concentration() const { return current_.floored_r; }

    // Same bits as log_neg_binom(k, mean, concentration()) for k >= 0 where
    // uses_logs(mean), given log_mean = log(mean) and
    // log_mean_plus_r = log(mean + floored_concentration()).
    double log_pmf(int k, double log_mean, double log_mean_plus_r) const;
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
        // log_gamma(r + k) and log_gamma(r) in the expressions of log_binom(r + k - 1, k).
        std::vector<double> log_gamma_top;
        std::vector<double> log_gamma_rest;
        int filled_up_to = 0;
    };

    mutable AtConcentration current_;
    AtConcentration previous_;
};

}  // namespace tarvo
