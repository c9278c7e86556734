/*
 * Computes the block shares that the header's inline within and between do not settle themselves,
 * filling the table on the way. set_parameters has to come first, since both densities start as
 * NaN; it advances a side's epoch when that side changes, which makes its slots stale at once. A
 * lookup then goes through mean_logs, which refills the slot unless epoch and sizes match, and the
 * slot's form picks the formula.
 */
#include "model/block_share_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/shares.h"

namespace tarvo {

namespace {

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to the same NaN, so passing identical
// bits again does not start a new epoch.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The power of two from 16 to `most` nearest above `pairs_of_sizes`.
unsigned slot_count(int pairs_of_sizes, unsigned most) {
    // For example, 100 pairs double 16 up to 128 slots, and the constructor's mask becomes 127. A
    // power of two is needed because slot_index keeps the low bits of its hash with that mask.
    unsigned slots = 16;
    while (slots < most && slots < static_cast<unsigned>(std::max(pairs_of_sizes, 1))) {
        slots *= 2;
    }
    return slots;
}

}  // namespace

BlockShareCache::BlockShareCache() : BlockShareCache(kMaxSlots) {}

BlockShareCache::BlockShareCache(int pairs_of_sizes)
    : slot_mask_(slot_count(pairs_of_sizes, kMaxSlots) - 1),
      density_in_(std::numeric_limits<double>::quiet_NaN()),
      density_out_(std::numeric_limits<double>::quiet_NaN()),
      within_slots_(slot_mask_ + 1),
      between_slots_(slot_mask_ + 1) {}

void BlockShareCache::set_parameters(double density_in, double concentration_in,
                                     double density_out, double concentration_out) {
    if (!same_bits(density_in, density_in_) || !same_bits(concentration_in, in_.concentration())) {
        density_in_ = density_in;
        in_.set_concentration(concentration_in);
        ++within_epoch_;
    }
    if (!same_bits(density_out, density_out_) ||
        !same_bits(concentration_out, out_.concentration())) {
        density_out_ = density_out;
        out_.set_concentration(concentration_out);
        ++between_epoch_;
    }
}

const BlockShareCache::MeanLogs& BlockShareCache::mean_logs(std::vector<MeanLogs>& slots,
                                                            std::uint64_t epoch,
                                                            const NegBinomAtConcentration& terms,
                                                            int n_r, int n_s,
                                                            double mean) const {
    MeanLogs& slot = slots[slot_index(n_r, n_s)];
    // Two pairs of sizes can share a slot; the later one overwrites it, so a reference returned
    // for the earlier pair then reads the new values.
    if (slot.epoch != epoch || slot.n_r != n_r || slot.n_s != n_s) {
        slot.epoch = epoch;
        slot.n_r = n_r;
        slot.n_s = n_s;
        slot.mean = mean;
        if (terms.uses_logs(mean)) {
            slot.form = Form::logs;
            slot.log_mean = std::log(mean);
            slot.log_mean_plus_r = std::log(mean + terms.floored_concentration());
            slot.empty_share = -terms.log_pmf_of_zero(slot.log_mean_plus_r);
        } else if (terms.poisson() && mean > 0.0 &&
                   mean < std::numeric_limits<double>::infinity()) {
            slot.form = Form::poisson;
            // poisson_log_pmf reads the slot's mean and log_mean, so both must be stored before
            // the empty share is computed.
            slot.log_mean = std::log(mean);
            slot.empty_share = -poisson_log_pmf(0, slot);
        } else {
            // The logarithms and empty share keep whatever the slot held before, so the form must
            // be tested before they are read.
            slot.form = Form::full;
        }
    }
    return slot;
}

double BlockShareCache::within_in_full(int e_rr, int n_r) {
    const double mean = within_block_mean(n_r, density_in_);
    const MeanLogs& logs = mean_logs(within_slots_, within_epoch_, in_, n_r, 0, mean);
    // An odd diagonal count (possible only with odd self-loops) has a
    // half-integer block count: evaluated in full.
    if (logs.form == Form::full || e_rr < 0 || (e_rr & 1) != 0) {
        return block_within_share(e_rr, n_r, density_in_, in_.concentration());
    }
    if (e_rr == 0) {
        return logs.empty_share;
    }
    // A diagonal count of 6 stands for 3 edges; odd counts have already left, so the halving is
    // exact.
    return logs.form == Form::logs ? -in_.log_pmf(e_rr / 2, logs.log_mean, logs.log_mean_plus_r)
                                   : -poisson_log_pmf(e_rr / 2, logs);
}

double BlockShareCache::between_in_full(int e_rs, int n_r, int n_s) {
    const double mean = between_block_mean(n_r, n_s, density_out_);
    const MeanLogs& logs = mean_logs(between_slots_, between_epoch_, out_, n_r, n_s, mean);
    if (logs.form == Form::full || e_rs < 0) {
        return block_between_share(e_rs, n_r, n_s, density_out_, out_.concentration());
    }
    if (e_rs == 0) {
        return logs.empty_share;
    }
    return logs.form == Form::logs ? -out_.log_pmf(e_rs, logs.log_mean, logs.log_mean_plus_r)
                                   : -poisson_log_pmf(e_rs, logs);
}

}  // namespace tarvo
