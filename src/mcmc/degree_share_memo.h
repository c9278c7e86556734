#pragma once

#include <vector>

#include "mcmc/remembered_share.h"
#include "model/shares.h"

namespace tarvo {

// degree_group_share of every group, kept between moves like the block shares
// (see PairShareMemo): a kept value is used while the group's edge ends, size
// and the concentration's epoch match, so the passes of a move and of its undo
// evaluate each log-binomial at most once.
class DegreeShareMemo {
public:
    // Evaluates at concentration c for `num_groups` groups from now on.
    void prepare(int num_groups, double c) {
        epochs_.set(c, 0.0, [this] { entries_.assign(entries_.size(), RememberedShare{}); });
        concentration_ = c;
        if (num_groups > static_cast<int>(entries_.size())) {
            entries_.resize(static_cast<std::size_t>(num_groups));
        }
    }

    // degree_group_share(e_r, n_r, c).
    double group(int r, int e_r, int n_r) {
        return entries_[static_cast<std::size_t>(r)].get(
            ShareKey{e_r, epochs_.current(), static_cast<std::uint64_t>(n_r)},
            [&] { return degree_group_share(e_r, n_r, concentration_); });
    }

private:
    ParameterEpochs epochs_;
    double concentration_ = 0.0;
    std::vector<RememberedShare> entries_;
};

}  // namespace tarvo
