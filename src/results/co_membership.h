#pragma once

// The pairs of nodes that samples put in one group, visited one node at a
// time so that neither an N x N array nor a list of pairs is ever built.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "results/label_groups.h"
#include "results/query_interrupted.h"
#include "results/sample_state.h"

namespace tarvo {

// Calls visit(i, j, together) for every pair i < j of nodes that at least one
// sample puts in one group, in increasing i and then j, where `together`
// counts those samples. Node i counts, over the samples, the later members of
// its group in each (found by binary search among the group's members, which
// are in node order): time grows with the number of such meetings, and memory
// is one counter per node besides the groups of every sample. Counts each
// meeting as a step of a StopAsker of `should_stop`. Throws std::invalid_argument
// when a sample does not have one label per node.
template <typename Visit>
void for_each_co_membership(const std::vector<SampleState>& samples, int num_nodes,
                            const std::function<bool()>& should_stop, Visit&& visit) {
    const std::size_t n = static_cast<std::size_t>(num_nodes);
    std::vector<LabelGroups> groups;
    groups.reserve(samples.size());
    for (std::size_t t = 0; t < samples.size(); ++t) {
        groups.push_back(label_groups(samples[t].partition, num_nodes, t));
    }
    std::vector<int> together(n, 0);
    std::vector<int> met;
    StopAsker stop(should_stop);
    for (std::size_t i = 0; i < n; ++i) {
        for (const LabelGroups& g : groups) {
            const auto group = static_cast<std::size_t>(g.group_of[i]);
            const auto begin = g.order.begin() + static_cast<std::ptrdiff_t>(g.starts[group]);
            const auto end = g.order.begin() + static_cast<std::ptrdiff_t>(g.starts[group + 1]);
            const auto later = std::upper_bound(begin, end, static_cast<int>(i));
            for (auto k = later; k != end; ++k) {
                const int j = *k;
                if (together[static_cast<std::size_t>(j)]++ == 0) {
                    met.push_back(j);
                }
            }
            stop.after(static_cast<std::size_t>(end - later));
        }
        std::sort(met.begin(), met.end());
        for (const int j : met) {
            visit(i, static_cast<std::size_t>(j), together[static_cast<std::size_t>(j)]);
            together[static_cast<std::size_t>(j)] = 0;
        }
        met.clear();
    }
}

}  // namespace tarvo
