// The coincidence matrix in sparse form: only the pairs that a given share of
// the samples put together. Node i counts, over the samples, the later members
// of its group in each (found by binary search among the group's members, which
// are in node order); its time is the number of such meetings and its memory
// one counter per node besides the groups of every sample, so no N x N array
// is ever built.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "numerics/print.h"
#include "results/fit_result.h"
#include "results/label_groups.h"

namespace tarvo {

CoincidencePairs FitResult::coincidence_pairs(double min_share) const {
    if (!(min_share > 0.0 && min_share <= 1.0)) {
        std::ostringstream message;
        message << "min_share must be a number in (0, 1], got " << format_shortest(min_share)
                << " (a share of 0 would list every pair of nodes)";
        throw std::invalid_argument(message.str());
    }
    require_samples("coincidence pairs");
    CoincidencePairs pairs;
    const std::size_t n = static_cast<std::size_t>(num_nodes);
    const std::size_t count = samples.size();
    std::vector<LabelGroups> groups;
    groups.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
        groups.push_back(label_groups(samples[t].partition, num_nodes, t));
    }
    const double samples_count = static_cast<double>(count);
    std::vector<int> together(n, 0);
    std::vector<int> met;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t t = 0; t < count; ++t) {
            const LabelGroups& g = groups[t];
            const auto group = static_cast<std::size_t>(g.group_of[i]);
            const auto begin = g.order.begin() + static_cast<std::ptrdiff_t>(g.starts[group]);
            const auto end = g.order.begin() + static_cast<std::ptrdiff_t>(g.starts[group + 1]);
            // Members are in node order, so those after i are the later nodes.
            for (auto k = std::upper_bound(begin, end, static_cast<int>(i)); k != end; ++k) {
                const int j = *k;
                if (together[static_cast<std::size_t>(j)]++ == 0) {
                    met.push_back(j);
                }
            }
        }
        std::sort(met.begin(), met.end());
        for (const int j : met) {
            const double share = together[static_cast<std::size_t>(j)] / samples_count;
            if (share >= min_share) {
                pairs.first.push_back(static_cast<int>(i));
                pairs.second.push_back(j);
                pairs.share.push_back(share);
            }
            together[static_cast<std::size_t>(j)] = 0;
        }
        met.clear();
    }
    return pairs;
}

}  // namespace tarvo
