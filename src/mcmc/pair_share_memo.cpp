/*
 * Readies the kept within-group shares for new parameters and group count, evaluating none.
 */
#include "mcmc/pair_share_memo.h"

namespace tarvo {

void PairShareMemo::prepare(int num_groups, double density_in, double concentration_in,
                            double density_out, double concentration_out) {
    shares_.set_parameters(density_in, concentration_in, density_out, concentration_out);
    density_in_ = density_in;
    // Restarted epoch numbers could match old keys, so a counter wrap blanks every entry first.
    in_.set(density_in, concentration_in,
            [this] { within_.assign(within_.size(), RememberedShare{}); });
    if (num_groups > static_cast<int>(within_.size())) {
        within_.resize(static_cast<std::size_t>(num_groups));
    }
}

}  // namespace tarvo
