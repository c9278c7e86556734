#pragma once

#include <cstdint>
#include <vector>

#include "numerics/log_combinatorics.h"
#include "numerics/log_neg_binom.h"
#include "numerics/neg_binom_at_concentration.h"

namespace tarvo {

// The block shares of H_M (block_within_share, block_between_share) at one
// set of densities and concentrations, with the same bits, for the passes that
// evaluate thousands of them per move or parameter step. The logarithms of a
// block's mean depend only on the two group sizes, which repeat across many
// pairs, so they are kept per pair of sizes (a direct-mapped table; a clash
// only costs a recomputation), together with the whole share of an empty
// block; the log-gamma values of a count are kept per concentration.
class BlockShareCache {
public:
    // Room for kMaxSlots pairs of sizes, or for at least `pairs_of_sizes`
    // (rounded up to a power of two, at most kMaxSlots): a small graph has
    // few sizes, and a table it cannot fill only costs its setting up.
    BlockShareCache();
    explicit BlockShareCache(int pairs_of_sizes);

    // Evaluates at these parameters from now on; the kept values of a side
    // whose density or concentration changed are dropped.
    void set_parameters(double density_in, double concentration_in, double density_out,
                        double concentration_out);

    // block_within_share(e_rr, n_r, density_in, concentration_in).
    double within(int e_rr, int n_r) {
        const MeanLogs& logs = within_slots_[slot_index(n_r, 0)];
        if (logs.epoch == within_epoch_ && logs.n_r == n_r && logs.n_s == 0 &&
            logs.form != Form::full && e_rr == 0) {
            return logs.empty_share;
        }
        return within_in_full(e_rr, n_r);
    }
    // block_between_share(e_rs, n_r, n_s, density_out, concentration_out).
    // Inline for the commonest cases, a block of a pair of sizes seen before.
    double between(int e_rs, int n_r, int n_s) {
        const MeanLogs& logs = between_slots_[slot_index(n_r, n_s)];
        if (logs.epoch == between_epoch_ && logs.n_r == n_r && logs.n_s == n_s &&
            logs.form != Form::full) {
            if (e_rs == 0) {
                return logs.empty_share;
            }
            if (e_rs > 0) {
                return logs.form == Form::logs
                           ? -out_.log_pmf(e_rs, logs.log_mean, logs.log_mean_plus_r)
                           : -poisson_log_pmf(e_rs, logs);
            }
        }
        return between_in_full(e_rs, n_r, n_s);
    }

private:
    // How a slot's shares are evaluated: from the two logarithms of the mean
    // (NegBinomAtConcentration::log_pmf), from the mean and its logarithm in
    // the Poisson limit (past the switch, where a concentration of 0
    // variation lands), or in full (a mean of 0 or not finite).
    enum class Form : unsigned char { full, logs, poisson };
    // Logarithms of the mean of one pair of sizes, and the share of an empty
    // block. A slot holds a value only while its epoch is its side's: a
    // parameter change starts a new epoch instead of clearing the table.
    struct MeanLogs {
        std::uint64_t epoch = 0;
        int n_r = -1;
        int n_s = -1;
        Form form = Form::full;
        double mean = 0.0;
        double log_mean = 0.0;
        double log_mean_plus_r = 0.0;
        double empty_share = 0.0;
    };
    // log_neg_binom's Poisson limit at count k >= 0.
    static double poisson_log_pmf(int k, const MeanLogs& logs) {
        return log_poisson(k, logs.mean, logs.log_mean, log_factorial(k));
    }
    static constexpr int kMaxSlots = 1 << 12;
    int slot_index(int n_r, int n_s) const {
        const unsigned hash = static_cast<unsigned>(n_r) * 2654435761u + static_cast<unsigned>(n_s);
        return static_cast<int>(hash & slot_mask_);
    }

    double within_in_full(int e_rr, int n_r);
    double between_in_full(int e_rs, int n_r, int n_s);

    const MeanLogs& mean_logs(std::vector<MeanLogs>& slots, std::uint64_t epoch,
                              const NegBinomAtConcentration& terms, int n_r, int n_s,
                              double mean) const;

    unsigned slot_mask_;
    double density_in_;
    double density_out_;
    NegBinomAtConcentration in_;
    NegBinomAtConcentration out_;
    std::vector<MeanLogs> within_slots_;
    std::vector<MeanLogs> between_slots_;
    std::uint64_t within_epoch_ = 1;
    std::uint64_t between_epoch_ = 1;
};

}  // namespace tarvo
