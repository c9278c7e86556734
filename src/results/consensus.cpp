// The consensus partition: the sampled partition with the least Binder loss
// (equal costs) against the whole sample.
//
// With P_ij the share of the S samples that put nodes i and j together, the
// loss of a candidate c is, up to a constant, the sum over the pairs c joins
// of 1 - 2 P_ij. Times S it is the integer
//     S * joined(c) - 2 * sum over samples t of joined_in_both(c, t),
// where joined(c) counts the pairs c joins and joined_in_both(c, t) the pairs
// both join: the sum over the cells of their contingency table of
// n_ab (n_ab - 1) / 2. A table takes one pass over the nodes of c, group by
// group, with one counter per group of t. The consensus thus costs
// O(S^2 N) time and O(S N) memory, never an N x N matrix, and compares exact
// costs, so equal losses tie exactly and the first such sample wins.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "results/fit_result.h"
#include "results/label_groups.h"
#include "results/query_interrupted.h"

namespace tarvo {

namespace {

// Wide enough for S * N^2 whatever the sample count.
__extension__ typedef __int128 ExactCost;

std::int64_t joined_pairs(const LabelGroups& c) {
    std::int64_t pairs = 0;
    for (std::size_t g = 0; g < c.num_groups(); ++g) {
        const auto size = static_cast<std::int64_t>(c.starts[g + 1] - c.starts[g]);
        pairs += size * (size - 1) / 2;
    }
    return pairs;
}

// `counters` holds t.num_groups() zeros and is left so.
std::int64_t joined_in_both(const LabelGroups& c, const LabelGroups& t,
                            std::vector<std::int64_t>& counters) {
    std::int64_t pairs = 0;
    for (std::size_t g = 0; g < c.num_groups(); ++g) {
        const std::size_t begin = c.starts[g];
        const std::size_t end = c.starts[g + 1];
        for (std::size_t k = begin; k < end; ++k) {
            // A node meeting m earlier nodes of its cell adds m pairs.
            pairs += counters[static_cast<std::size_t>(t.group_of[c.order[k]])]++;
        }
        for (std::size_t k = begin; k < end; ++k) {
            counters[static_cast<std::size_t>(t.group_of[c.order[k]])] = 0;
        }
    }
    return pairs;
}

}  // namespace

std::vector<int> FitResult::consensus_partition(const std::function<bool()>& should_stop) const {
    require_samples("consensus partition");
    const std::size_t count = samples.size();
    std::vector<LabelGroups> groups;
    groups.reserve(count);
    std::size_t most_groups = 0;
    for (std::size_t t = 0; t < count; ++t) {
        groups.push_back(label_groups(samples[t].partition, num_nodes, t));
        most_groups = std::max(most_groups, groups.back().num_groups());
    }
    std::vector<std::int64_t> counters(most_groups, 0);
    // agreement[c] = sum over t of joined_in_both(c, t); the table is symmetric.
    std::vector<ExactCost> agreement(count, 0);
    StopAsker stop(should_stop);
    for (std::size_t c = 0; c < count; ++c) {
        agreement[c] += joined_pairs(groups[c]);
        for (std::size_t t = c + 1; t < count; ++t) {
            const std::int64_t both = joined_in_both(groups[c], groups[t], counters);
            agreement[c] += both;
            agreement[t] += both;
            stop.after(static_cast<std::size_t>(num_nodes));
        }
    }
    std::size_t chosen = 0;
    ExactCost best_cost = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const ExactCost cost =
            static_cast<ExactCost>(count) * joined_pairs(groups[c]) - 2 * agreement[c];
        if (c == 0 || cost < best_cost) {
            best_cost = cost;
            chosen = c;
        }
    }
    return samples[chosen].partition;
}

}  // namespace tarvo
