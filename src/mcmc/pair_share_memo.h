#pragma once

#include <vector>

#include "model/block_share_cache.h"
#include "model/shares.h"
#include "mcmc/remembered_share.h"

namespace tarvo {

// The block shares of H_M at the current parameters, with the bits of
// block_within_share and block_between_share. The within-group share of each
// group is kept between moves and parameter steps: it is a function of e_rr
// and the mean n_r^2 density_in / 2, and a kept value (the latest two per
// group, keyed by count, mean bits and parameter epoch) is used only where
// its key matches, so the passes of a move and a rejected parameter step find
// theirs again. Between-group shares are evaluated through BlockShareCache,
// whose tables make each one a few loads: keeping them per pair of groups
// (B^2 entries) costs more in cache misses than it saves, and the full sums of
// H_M keep theirs in BetweenShareSheets.
class PairShareMemo {
public:
    // Evaluates at these parameters for `num_groups` groups from now on.
    void prepare(int num_groups, double density_in, double concentration_in, double density_out,
                 double concentration_out);

    // block_within_share(e_rr, n_r, density_in, concentration_in).
    double within(int r, int e_rr, int n_r) {
        const double mean = within_block_mean(n_r, density_in_);
        return within_[static_cast<std::size_t>(r)].get(
            ShareKey{e_rr, in_.current(), bits_of(mean)},
            [&] { return shares_.within(e_rr, n_r); });
    }

    // block_between_share(e_rs, n_r, n_s, density_out, concentration_out).
    double between(int e_rs, int n_r, int n_s) { return shares_.between(e_rs, n_r, n_s); }

private:
    BlockShareCache shares_;
    double density_in_ = 0.0;
    ParameterEpochs in_;
    std::vector<RememberedShare> within_;
};

}  // namespace tarvo
