// The coincidence matrix in sparse form: only the pairs that a given share of
// the samples put together, streamed node by node (see co_membership.h) and
// kept up to a bound, so that memory grows with the answer alone and never
// past what the caller allows.
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "numerics/print.h"
#include "results/co_membership.h"
#include "results/fit_result.h"

namespace tarvo {

CoincidencePairs FitResult::coincidence_pairs(double min_share, std::size_t max_pairs,
                                              const std::function<bool()>& should_stop) const {
    if (!(min_share > 0.0 && min_share <= 1.0)) {
        std::ostringstream message;
        message << "min_share must be a number in (0, 1], got " << format_shortest(min_share)
                << " (a share of 0 would list every pair of nodes)";
        throw std::invalid_argument(message.str());
    }
    require_samples("coincidence pairs");
    CoincidencePairs pairs;
    const double samples_count = static_cast<double>(samples.size());
    for_each_co_membership(
        samples, num_nodes, should_stop, [&](std::size_t i, std::size_t j, int together) {
            const double share = together / samples_count;
            if (share < min_share) {
                return;
            }
            if (pairs.share.size() == max_pairs) {
                std::ostringstream message;
                message << "more than " << max_pairs << " pairs of nodes share a group in at "
                        << "least " << format_shortest(min_share) << " of the samples; raise "
                        << "min_share to keep fewer, or max_pairs if the memory allows";
                throw std::invalid_argument(message.str());
            }
            pairs.first.push_back(static_cast<int>(i));
            pairs.second.push_back(static_cast<int>(j));
            pairs.share.push_back(share);
        });
    return pairs;
}

}  // namespace tarvo
