#include "mcmc/pair_share_memo.h"

#include <algorithm>

namespace tarvo {


void PairShareMemo::prepare(int num_groups, double density_in, double concentration_in,
                            double density_out, double concentration_out) {
    shares_.set_parameters(density_in, concentration_in, density_out, concentration_out);
    density_in_ = density_in;
    density_out_ = density_out;
    in_.set(density_in, concentration_in, [this] { forget(); });
    out_.set(density_out, concentration_out, [this] { forget(); });
    kept_ = num_groups <= kMaxGroups;
    if (kept_ && num_groups > stride_) {
        grow(num_groups);
    }
}

void PairShareMemo::grow(int num_groups) {
    const int stride = std::min(kMaxGroups, std::max(num_groups + num_groups / 8, 64));
    std::vector<RememberedShare> entries(static_cast<std::size_t>(stride) *
                                         static_cast<std::size_t>(stride));
    for (int r = 0; r < stride_; ++r) {
        std::copy_n(entries_.begin() + static_cast<std::ptrdiff_t>(index(r, 0)), stride_,
                    entries.begin() + static_cast<std::ptrdiff_t>(r) * stride);
    }
    entries_ = std::move(entries);
    stride_ = stride;
}

void PairShareMemo::forget() { std::fill(entries_.begin(), entries_.end(), RememberedShare{}); }

}  // namespace tarvo
