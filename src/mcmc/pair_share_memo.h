#pragma once

#include <cstddef>
#include <vector>

#include "mcmc/block_share_cache.h"
#include "mcmc/remembered_share.h"

namespace tarvo {

// The block shares of H_M of every pair of groups, kept between moves and
// parameter steps. A block share is a function of the block's count and mean
// at the current parameters of its side: block_within_share(e_rr, n_r, ...)
// of e_rr and n_r^2 density_in / 2, block_between_share(e_rs, n_r, n_s, ...)
// of e_rs and n_r density_out n_s. That mean is rounded in this order, so the
// two orders of a pair may differ in the last bit: entry (r, s) keeps the
// share as evaluated from row r, and each row is read front to back. Every
// entry keeps its latest two values keyed by count, mean bits and parameter
// epoch, and a kept value is used only where the key matches, so every share
// has the bits of its evaluation through BlockShareCache. A move changes the
// counts and sizes of two or three groups only: the subtract pass reads what
// the last add pass evaluated, the undo of a rejected move finds the values of
// the state it returns to, and a rejected parameter step finds the values of
// the parameters it returns to. Beyond kMaxGroups groups the matrix would be
// too large to keep: every share is evaluated.
class PairShareMemo {
public:
    static constexpr int kMaxGroups = 1024;

    // Evaluates at these parameters for `num_groups` groups from now on;
    // grows the matrix when num_groups exceeds every earlier count.
    void prepare(int num_groups, double density_in, double concentration_in, double density_out,
                 double concentration_out);

    // block_within_share(e_rr, n_r, density_in, concentration_in).
    double within(int r, int e_rr, int n_r) {
        if (!kept_) {
            return shares_.within(e_rr, n_r);
        }
        const double n = n_r;
        const double mean = n * n * density_in_ * 0.5;  // as in block_within_share
        return entries_[index(r, r)].get(ShareKey{e_rr, in_.current(), bits_of(mean)},
                                         [&] { return shares_.within(e_rr, n_r); });
    }

    // block_between_share(e_rs, n_r, n_s, density_out, concentration_out).
    double between(int r, int s, int e_rs, int n_r, int n_s) {
        if (!kept_) {
            return shares_.between(e_rs, n_r, n_s);
        }
        const double n = n_r;
        const double mean = n * density_out_ * n_s;  // as in block_between_share
        return entries_[index(r, s)].get(ShareKey{e_rs, out_.current(), bits_of(mean)},
                                  [&] { return shares_.between(e_rs, n_r, n_s); });
    }

    // The same share evaluated without keeping it, for sums that keep their
    // own (BetweenShareSheets).
    double evaluate_between(int e_rs, int n_r, int n_s) { return shares_.between(e_rs, n_r, n_s); }

private:
    std::size_t index(int r, int s) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(stride_) +
               static_cast<std::size_t>(s);
    }
    void grow(int num_groups);
    void forget();

    BlockShareCache shares_;
    double density_in_ = 0.0;
    double density_out_ = 0.0;
    ParameterEpochs in_;
    ParameterEpochs out_;
    // Pair (r, s) at r * stride_ + s.
    std::vector<RememberedShare> entries_;
    int stride_ = 0;
    bool kept_ = false;
};

}  // namespace tarvo
