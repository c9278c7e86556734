// Each node's mean binary entropy of co-membership, streamed node by node
// (see co_membership.h): a pair always or never together adds nothing, so the
// pairs that some samples put together are all that is visited, and each adds
// its entropy to both of its nodes as it passes. Memory is two sums per node.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "results/co_membership.h"
#include "results/fit_result.h"

namespace tarvo {

namespace {

// Bits of uncertainty of an event of probability p in (0, 1).
double binary_entropy(double p) { return -(p * std::log2(p) + (1.0 - p) * std::log2(1.0 - p)); }

}  // namespace

std::vector<double> FitResult::co_membership_entropy(
    const std::function<bool()>& should_stop) const {
    require_samples("co-membership entropy");
    const std::size_t n = static_cast<std::size_t>(num_nodes);
    const std::size_t count = samples.size();
    const double samples_count = static_cast<double>(count);
    // The pairs with a later node and with an earlier one, summed apart and
    // each in node order.
    std::vector<double> with_later(n, 0.0);
    std::vector<double> with_earlier(n, 0.0);
    for_each_co_membership(
        samples, num_nodes, should_stop, [&](std::size_t i, std::size_t j, int together) {
            if (static_cast<std::size_t>(together) < count) {
                const double bits = binary_entropy(together / samples_count);
                with_later[i] += bits;
                with_earlier[j] += bits;
            }
        });
    const double others = static_cast<double>(std::max<std::size_t>(n, 2) - 1);
    std::vector<double> entropy(n);
    for (std::size_t i = 0; i < n; ++i) {
        entropy[i] = (with_later[i] + with_earlier[i]) / others;
    }
    return entropy;
}

}  // namespace tarvo
